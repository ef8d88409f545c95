// The profile commands with their questions, the line action of the message lists and
// the Export command while an export runs.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "export/export.h"
#include "resources/strings/strings.h"
#include "settings/profile.h"
#include "tests/ui/ui_fixture.h"
#include "ui/message_list.h"

using vk::ui::Answer;
using vk::ui::FileDialogStyle;
using vk::ui::testing::UiFixture;

namespace {

vk::Profile Drives(const std::string& drives) {
  vk::Profile p;
  p.ScanDrives = drives;
  p.ExtensionList = {"EXE"};
  p.ScanOptions = vk::kUseMd5;
  return p;
}

vk::Profile LoadFrom(const std::string& path) {
  vk::Profile p;
  if (!vk::LoadProfile(p, path)) p.ScanDrives = "load failed";
  return p;
}

QString Title(const std::string& name) { return QString::fromStdString("Varkolen - " + name); }

}  // namespace

class CommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void MenuCarriesItsItemsWithMnemonics() {
    UiFixture f;
    f.Start();
    const std::pair<int, const char*> items[] = {
        {101, "&Profile"},    {102, "&Open..."},      {103, "&Save"},
        {104, "Save &as..."}, {115, "Make &Default"}, {105, "&Edit..."},
        {106, "Check&sum"},   {107, "&Start Scan"},   {109, "S&top Scan"},
        {113, "&File..."},    {114, "&Export..."},    {108, "P&rogram"},
        {110, "&Exit"},       {116, "&Help"},         {111, "&Product Information..."},
    };
    for (auto [id, text] : items) {
      QAction* a = f.window()->MenuAction(id);
      QVERIFY2(a, qPrintable(QString::number(id)));
      QCOMPARE(a->text(), QString::fromLatin1(text));
      QVERIFY(a->isEnabled());
    }
    // Alt and the mnemonic open a submenu, the Help one at the right end too.
    f.window()->show();
    f.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    QMenu* help = f.window()->MenuAction(116)->menu();
    QTest::keyClick(f.window(), Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(help->isVisible());
    help->close();
    // Help is the last item of the one menu bar, at its right end: Right from "P~rogram"
    // goes on to it, as it does to every other submenu.
    QMenu* program = f.window()->MenuAction(108)->menu();
    QTest::keyClick(f.window(), Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(program->isVisible());
    QTest::keyClick(program, Qt::Key_Right);
    QTRY_VERIFY(help->isVisible());
    QVERIFY(!program->isVisible());
    help->close();
    QMenuBar* bar = f.window()->menuBar();
    const QRect help_rect = bar->actionGeometry(f.window()->MenuAction(116));
    QVERIFY2(help_rect.right() >= bar->width() - 12,
             qPrintable(QString::number(help_rect.right())));
    QVERIFY(help_rect.left() > bar->actionGeometry(f.window()->MenuAction(108)).right() + 10);
    // The frequent commands have the desktop's keys, shown in the menus.
    const std::pair<int, const char*> keys[] = {
        {102, "Ctrl+O"}, {103, "Ctrl+S"}, {107, "F5"}, {110, "Ctrl+Q"}};
    for (auto [id, text] : keys)
      QCOMPARE(f.window()->MenuAction(id)->shortcut(), QKeySequence(QString::fromLatin1(text)));
    QTest::keyClick(f.window(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(f.prompter().file_requests.size(), size_t(1));  // Open's file dialog, cancelled
    QCOMPARE(f.prompter().file_requests.back().initial_name, std::string("*.PRF"));
    // Exit posts the close: the program closes once events are handled.
    f.window()->Command(110);
    QVERIFY(!f.close_accepted);
    QTRY_VERIFY(f.close_accepted);
  }

  void SaveWithoutANameBehavesAsSaveAs() {
    UiFixture f;
    f.Start();
    f.window()->profile().ScanDrives = "CD";
    f.window()->set_profile_changed(true);
    const std::string name = f.Home() + "mine";
    f.prompter().files.push_back(name);
    f.window()->Command(103);
    QTRY_VERIFY(!f.window()->profile_changed());
    QCOMPARE(f.prompter().file_requests.size(), size_t(1));
    QCOMPARE(f.prompter().file_requests[0].style, FileDialogStyle::kSaveAs);
    QCOMPARE(f.prompter().file_requests[0].initial_name, std::string("*.PRF"));
    QCOMPARE(LoadFrom(name + ".PRF").ScanDrives, std::string("CD"));
    QCOMPARE(f.window()->windowTitle(), Title(name));
    QVERIFY(f.prompter().asked.empty());

    // With a name, Save writes there without a dialog.
    f.window()->profile().ScanDrives = "E";
    f.window()->Command(103);
    QCoreApplication::processEvents();
    QCOMPARE(f.prompter().file_requests.size(), size_t(1));
    QCOMPARE(LoadFrom(name + ".PRF").ScanDrives, std::string("E"));
  }

  void SaveAsAsksOnlyWhenTheFileItWritesExists() {
    UiFixture f;
    f.Start();
    const std::string night = f.Home() + "NIGHT";
    f.WriteProfile(night + ".PRF", Drives("X"));
    f.window()->profile().ScanDrives = "C";

    // NIGHT while NIGHT.PRF exists: the file Save would write exists, so question 27;
    // No keeps it, Yes replaces it.
    f.prompter().files.push_back(night);
    f.prompter().answers.push_back(Answer::kNo);
    f.window()->Command(104);
    QCOMPARE(f.prompter().asked, std::vector<int>{vk::kTextReplaceFile});
    QCOMPARE(LoadFrom(night + ".PRF").ScanDrives, std::string("X"));
    f.prompter().asked.clear();
    f.prompter().files.push_back(night);
    f.window()->Command(104);
    QCOMPARE(f.prompter().asked, std::vector<int>{vk::kTextReplaceFile});
    QCOMPARE(LoadFrom(night + ".PRF").ScanDrives, std::string("C"));
    QCOMPARE(f.window()->windowTitle(), Title(night));
    f.prompter().asked.clear();

    // NIGHT.TXT exists, but NIGHT2.PRF is what would be written: no question.
    const std::string night2 = f.Home() + "NIGHT2";
    vk::testing::WriteFile(night2 + ".TXT", "notes");
    f.prompter().files.push_back(night2 + ".TXT");
    f.window()->Command(104);
    QVERIFY(f.prompter().asked.empty());
    QCOMPARE(LoadFrom(night2 + ".PRF").ScanDrives, std::string("C"));
    QCOMPARE(f.window()->windowTitle(), Title(night2 + ".TXT"));

    // NIGHT.PRF exists exactly: question 27; No leaves file, name and title alone.
    f.window()->profile().ScanDrives = "D";
    f.window()->set_profile_changed(true);
    const std::string other = f.Home() + "OTHER.PRF";
    f.WriteProfile(other, Drives("Y"));
    f.prompter().files.push_back(other);
    f.prompter().answers.push_back(Answer::kNo);
    f.window()->Command(104);
    QCOMPARE(f.prompter().asked, std::vector<int>{vk::kTextReplaceFile});
    QCOMPARE(LoadFrom(other).ScanDrives, std::string("Y"));
    QCOMPARE(f.window()->windowTitle(), Title(night2 + ".TXT"));
    QVERIFY(f.window()->profile_changed());

    // Yes replaces it and takes its name.
    f.prompter().files.push_back(other);
    f.prompter().answers.push_back(Answer::kYes);
    f.window()->Command(104);
    QCOMPARE(f.prompter().asked.size(), size_t(2));
    QCOMPARE(LoadFrom(other).ScanDrives, std::string("D"));
    QCOMPARE(f.window()->windowTitle(), Title(other));
    QVERIFY(!f.window()->profile_changed());

    // A cancelled dialog changes nothing.
    f.window()->Command(104);
    QCOMPARE(f.window()->windowTitle(), Title(other));

    // A name with a wildcard is one file of its own, not a mask that OTHER.PRF matches.
    const std::string masked = f.Home() + "OTH?R.PRF";
    f.prompter().files.push_back(masked);
    f.window()->Command(104);
    QCOMPARE(f.prompter().asked.size(), size_t(2));
    QCOMPARE(LoadFrom(masked).ScanDrives, std::string("D"));
    QCOMPARE(LoadFrom(other).ScanDrives, std::string("D"));
  }

  void MakeDefaultNeverTouchesTheTitle() {
    UiFixture f;
    const std::string p1 = f.Home() + "p1";
    f.WriteProfile(p1 + ".PRF", Drives("C"));
    f.Start({p1});
    f.window()->profile().ScanDrives = "CE";
    f.window()->set_profile_changed(true);

    f.prompter().answers.push_back(Answer::kNo);
    f.window()->Command(115);
    QCOMPARE(f.prompter().asked, std::vector<int>{vk::kTextOverwriteDefault});
    QVERIFY(!QFile::exists(QString::fromStdString(f.Home() + "DEFAULT.PRF")));
    QVERIFY(f.window()->profile_changed());

    f.prompter().answers.push_back(Answer::kYes);
    f.window()->Command(115);
    QCOMPARE(LoadFrom(f.Home() + "DEFAULT.PRF").ScanDrives, std::string("CE"));
    QVERIFY(!f.window()->profile_changed());
    QCOMPARE(f.window()->windowTitle(), Title(p1));
    QCOMPARE(f.window()->profile_name(), p1);

    // A later Save still writes to the current profile.
    f.window()->profile().ScanDrives = "D";
    f.window()->Command(103);
    QCOMPARE(LoadFrom(p1 + ".PRF").ScanDrives, std::string("D"));
    QCOMPARE(LoadFrom(f.Home() + "DEFAULT.PRF").ScanDrives, std::string("CE"));
  }

  void OpenAsksBeforeDroppingChanges() {
    UiFixture f;
    f.Start();
    const std::string p2 = f.Home() + "p2.PRF";
    f.WriteProfile(p2, Drives("D"));
    f.window()->set_profile_changed(true);

    f.prompter().answers.push_back(Answer::kNo);
    f.window()->Command(102);
    QCOMPARE(f.prompter().asked, std::vector<int>{vk::kTextUnsavedProfile});
    QVERIFY(f.prompter().file_requests.empty());

    f.prompter().files.push_back(p2);
    f.window()->Command(102);
    QCOMPARE(f.prompter().file_requests.back().style, FileDialogStyle::kOpen);
    QCOMPARE(f.prompter().file_requests.back().initial_name, std::string("*.PRF"));
    QCOMPARE(f.window()->profile().ScanDrives, std::string("D"));
    QCOMPARE(f.window()->windowTitle(), Title(p2));
    QVERIFY(!f.window()->profile_changed());
  }

  void LineActionCutsWordsUntilAFileIsNamed() {
    UiFixture f;
    f.WriteDriveFile("OS2/APPS/MY FILE.EXE", "x");
    f.Start();
    vk::ui::MessageList* list = f.window()->warnings();
    list->AppendLines({"C:\\OS2\\APPS\\MY FILE.EXE checksum changed!",
                       "Scan started for drive C:, 12/21/1999, 2:05 PM.",
                       "C:\\OS2\\APPS\\GONE.EXE checksum changed!"});
    f.window()->show();
    QCoreApplication::processEvents();

    // A double-click on the change line of a name with spaces.
    QRect r0 = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r0.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r0.center());
    QCOMPARE(f.checked_names, std::vector<std::string>{"C:\\OS2\\APPS\\MY FILE.EXE"});

    // Enter on the scan-started line and on a line whose file is gone: nothing.
    for (int row : {1, 2}) {
      list->setCurrentRow(row);
      QTest::keyClick(list, Qt::Key_Return);
    }
    QCOMPARE(f.checked_names.size(), size_t(1));

    using W = vk::ui::VarkolenWindow;
    QCOMPARE(W::FileNamedByLine("C:\\OS2\\APPS\\MY FILE.EXE size changed, date changed!"),
             std::optional<std::string>("C:\\OS2\\APPS\\MY FILE.EXE"));
    QCOMPARE(W::FileNamedByLine("C:\\OS2\\APPS\\MY FILE.EXE"),
             std::optional<std::string>("C:\\OS2\\APPS\\MY FILE.EXE"));
    QCOMPARE(W::FileNamedByLine("C:\\OS2\\APPS added to database."), std::nullopt);
    QCOMPARE(W::FileNamedByLine("Time: 0h 0m 1s"), std::nullopt);
    QCOMPARE(W::FileNamedByLine("C"), std::nullopt);

    // A wildcard in a line is part of a name: it names no other file, but a file of its own.
    f.WriteDriveFile("OS2/APPS/AB.EXE", "x");
    QCOMPARE(W::FileNamedByLine("C:\\OS2\\APPS\\A?.EXE checksum changed!"), std::nullopt);
    QCOMPARE(W::FileNamedByLine("C:\\OS2\\APPS\\*.EXE added to database."), std::nullopt);
    f.WriteDriveFile("OS2/APPS/W*.EXE", "x");
    QCOMPARE(W::FileNamedByLine("C:\\OS2\\APPS\\W*.EXE added to database."),
             std::optional<std::string>("C:\\OS2\\APPS\\W*.EXE"));
  }

  // Some desktops activate an item on a single click. A line is checked on a
  // double-click or Enter only; a click just selects it.
  void ASingleClickOnlySelectsWhereTheDesktopActivatesOnOneClick() {
    class SingleClickStyle : public QProxyStyle {
     public:
      int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                    QStyleHintReturn* ret) const override {
        if (hint == SH_ItemView_ActivateItemOnSingleClick) return 1;
        return QProxyStyle::styleHint(hint, option, widget, ret);
      }
    };
    UiFixture f;
    f.WriteDriveFile("A.EXE", "x");
    f.Start();
    SingleClickStyle style;
    vk::ui::MessageList* list = f.window()->information();
    list->setStyle(&style);
    list->AppendLines({"C:\\A.EXE added to database."});
    f.window()->show();
    QCoreApplication::processEvents();
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(list->item(0)->isSelected());
    QVERIFY(f.checked_names.empty());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(f.checked_names, std::vector<std::string>{"C:\\A.EXE"});
    QTest::keyClick(list, Qt::Key_Enter);
    QCOMPARE(f.checked_names.size(), size_t(2));
    list->setStyle(nullptr);
  }

  // Qt's own file dialog: its size, type and date columns show their whole texts.
  void FileDialogColumnsFitTheirTexts() {
    vk::testing::TempDir dir;
    vk::testing::WriteFile(dir / "small.bin", std::string(256, 'x'));
    vk::testing::WriteFile(dir / "A NAME THAT IS RATHER LONG FOR ITS COLUMN.PRF", "x");
    // The dialog brings back the columns of its last use, kept in QtProject.conf; this
    // test starts from Qt's own first widths.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
        .remove(QStringLiteral("FileDialog"));
    bool checked = false;
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog);
      auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      QVERIFY(view);
      QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) >= 2);
      QHeaderView* header = view->header();
      for (int column = 1; column < header->count(); ++column) {
        QTRY_VERIFY2(header->sectionSize(column) >=
                         static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column),
                     qPrintable(QString::number(column)));
      }
      checked = true;
      dialog->reject();
    });
    vk::ui::WidgetPrompter prompter;
    QVERIFY(!prompter.ChooseFile(nullptr, FileDialogStyle::kOpen, dir / "small.bin").has_value());
    QVERIFY(checked);
  }

  // Every question asks whether to give something up: Enter, Escape and closing the box
  // keep it.
  void QuestionsKeepTheDataOnEnter() {
    struct Case {
      const char* what;
      vk::ui::BoxIcon icon;
      int key;
    };
    const Case cases[] = {
        {"warning, Enter", vk::ui::BoxIcon::kWarning, Qt::Key_Return},
        {"question, Enter", vk::ui::BoxIcon::kQuestion, Qt::Key_Return},
        {"question, keypad Enter", vk::ui::BoxIcon::kQuestion, Qt::Key_Enter},
        {"warning, Escape", vk::ui::BoxIcon::kWarning, Qt::Key_Escape},
    };
    vk::ui::WidgetPrompter prompter;
    for (const Case& c : cases) {
      bool answered = false;
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY2(box, c.what);
        QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
        QTest::keyClick(box, Qt::Key(c.key));
        answered = true;
      });
      QCOMPARE(prompter.Ask(nullptr, vk::kTextUnsavedProfile, "Continue without saving?", c.icon),
               Answer::kNo);
      QVERIFY2(answered, c.what);
    }
  }

  // The replace question belongs to the main window (it opens over it, not in the
  // middle of the desktop); so do the others.
  void QuestionsOpenOverTheMainWindow() {
    UiFixture f;
    f.WriteProfile(f.Home() + "NIGHT.PRF", Drives("C"));
    f.Start();
    f.prompter().files.push_back(f.Home() + "NIGHT.PRF");
    f.prompter().answers.push_back(Answer::kNo);
    f.window()->Command(104);
    f.prompter().answers.push_back(Answer::kNo);
    f.window()->Command(115);
    QCOMPARE(f.prompter().asked,
             (std::vector<int>{vk::kTextReplaceFile, vk::kTextOverwriteDefault}));
    for (QWidget* owner : f.prompter().asked_owners)
      QCOMPARE(owner, static_cast<QWidget*>(f.window()));
  }

  // A file dialog starts where the last file was chosen; before any, in the directory
  // it was given (the program directory), not the process's working directory.
  void FileDialogsStartWhereTheLastFileWasChosen() {
    vk::testing::TempDir dir;
    vk::testing::WriteFile(dir / "SUB/NIGHT.PRF", "x");
    const QString home = QString::fromStdString(dir.path());
    const QString sub = QString::fromStdString(dir / "SUB");
    vk::ui::WidgetPrompter prompter;
    prompter.SetStartDirectory(home);
    QStringList started_in;
    const auto run = [&](bool choose) {
      QTimer::singleShot(0, [&, choose] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        started_in << QDir(dialog->directory()).canonicalPath();
        if (!choose) return dialog->reject();
        dialog->selectFile(sub + "/NIGHT.PRF");
        static_cast<QDialog*>(dialog)->accept();
      });
      return prompter.ChooseFile(nullptr, FileDialogStyle::kOpen, "*.PRF");
    };
    QVERIFY(!run(false).has_value());
    QVERIFY(run(true).has_value());
    QVERIFY(!run(false).has_value());
    QCOMPARE(started_in, (QStringList{QDir(home).canonicalPath(), QDir(home).canonicalPath(),
                                      QDir(sub).canonicalPath()}));
  }

  void FileCommandChecksTheChosenFile() {
    UiFixture f;
    f.Start();
    f.window()->Command(113);  // cancelled
    f.prompter().files.push_back(f.Drive() + "/A.EXE");
    f.window()->Command(113);
    QCOMPARE(f.prompter().file_requests.size(), size_t(2));
    QCOMPARE(f.prompter().file_requests[0].initial_name, std::string("*"));
    QCOMPARE(f.checked_names, std::vector<std::string>{f.Drive() + "/A.EXE"});
  }

  void ASecondExportCannotStartWhileOneRuns() {
    UiFixture f;
    f.WriteDriveFile("A.EXE", "abc");
    f.Start();
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());

    int dialogs = 0;
    f.export_answer = [&](vk::ExportSettings& s) {
      ++dialogs;
      s.ExportDrives = "C";
      s.ExportAllDrives = false;
      s.ExportExtensions.reset();
      s.ExportFormat = vk::kExportCommaDelimited;
      return 1;
    };
    const std::string out = f.Home() + "out.csv";
    f.env().gated_write_marker = "out.csv";
    f.env().writes.Close();
    f.prompter().files.push_back(out);
    f.window()->Command(114);
    QCOMPARE(dialogs, 1);
    QAction* item = f.window()->MenuAction(114);
    QVERIFY(!item->isEnabled());

    // The item stays disabled: a second Export gives no file dialog and no dialog.
    f.prompter().files.push_back(out);
    item->trigger();
    f.window()->Command(114);
    QCOMPARE(f.prompter().file_requests.size(), size_t(1));
    QCOMPARE(f.prompter().files.size(), size_t(1));
    QCOMPARE(dialogs, 1);
    QVERIFY(f.prompter().notified.empty());
    f.prompter().files.clear();

    f.env().writes.Open();
    QTRY_VERIFY_WITH_TIMEOUT(item->isEnabled(), 10000);
    QCOMPARE(f.prompter().notified, std::vector<int>{vk::kTextExportDone});
    // The notice names the file and what went into it.
    QCOMPARE(f.prompter().notified_texts.back(),
             vk::LoadText(vk::kTextExportDone) + "\nEntries written to " + out + ": 1.");
    const std::string csv = vk::testing::ReadFile(out);
    QVERIFY2(csv.find("A.EXE") != std::string::npos, csv.c_str());

    // A failing export shows notice 11 and enables the item again.
    f.prompter().files.push_back(f.Home() + "no-such-dir/out.csv");
    f.window()->Command(114);
    QTRY_VERIFY_WITH_TIMEOUT(item->isEnabled(), 10000);
    QCOMPARE(f.prompter().notified.back(), int(vk::kTextExportFailed));

    // A cancelled Export dialog starts nothing.
    f.export_answer = [](vk::ExportSettings&) { return 2; };
    f.prompter().files.push_back(out);
    f.window()->Command(114);
    QVERIFY(item->isEnabled());
    QCOMPARE(f.prompter().notified.size(), size_t(2));
  }
};

QTEST_MAIN(CommandsTest)
#include "ui_commands_test.moc"
