// Information: the four situations of a checked file, a second request for the same
// name, and Escape leaving the database alone.
#include "ui/dialogs/information_dialog.h"

#include <sys/stat.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "engine/reader.h"
#include "scanner/channels.h"
#include "scanner/check/single_file_check.h"
#include "tests/support/test_support.h"
#include "ui/dialog_hooks.h"
#include "ui/dialogs/dialog_builder.h"

using namespace vk;
using namespace vk::ui;

namespace {

// A name with drive and backslashes, as the checks take it. HostFile() gives the path of the same
// file on the host.
const std::string kName = "C:\\DATA\\FILE.TXT";

// Only pure red counts as marked; a field in another shade of red would be reported as unmarked.
bool IsRed(QWidget* dialog, int id) {
  return Control<QLineEdit>(dialog, id)->palette().color(QPalette::Text) == QColor(255, 0, 0);
}
QString Text(QWidget* dialog, int id) { return Control<QLineEdit>(dialog, id)->text(); }

}  // namespace

// Runs real information dialogs against real files and a database in a test environment made anew
// for each test. A request is answered later, through signals, so the helpers wait on signal spies
// instead of reading a result. Most tests first store the file with an update pass, then change it
// on the host, open the dialog and read its fields. The dialog manager and its name table are
// shared by the whole process, so init() and cleanup() must leave both empty.
class InformationDialogTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::TestEnv> env_;
  InformationDialogs& dialogs_ = InformationDialogs::Instance();
  Channels channels_;
  ChecksumReader reader_{ChecksumReader::ChooseReadBufferSize(0)};
  // Declared after the reader and the channels it is built from, as members are initialized in the
  // order of declaration.
  const CheckIo io_{reader_, channels_};

  std::string HostFile() { return env_->DriveRoot('C') + "/DATA/FILE.TXT"; }
  std::string DatabaseFile() { return env_->Home() + "/VRKDB_C.DAT"; }

  // Requests the name and waits for its dialog.
  InformationDialog* Open(const std::string& name = kName) {
    // The spy is connected before the request is made, so the signal cannot be missed. The result
    // is null if no dialog comes within 5 seconds, and callers must check it.
    QSignalSpy shown(&dialogs_, &InformationDialogs::dialogShown);
    dialogs_.Request(name, io_);
    if (!shown.wait(5000)) return nullptr;
    return shown.at(0).at(0).value<InformationDialog*>();
  }

  // Presses button 1 and waits for the update pass.
  bool PressUpdate(InformationDialog* dialog) {
    QSignalSpy updated(&dialogs_, &InformationDialogs::updateFinished);
    Control<QPushButton>(dialog, kInfoUpdateButton)->click();
    // The signal's second argument tells whether the update succeeded, so a timeout and a failed
    // update both give false.
    return updated.wait(5000) && updated.at(0).at(1).toBool();
  }

  void Dismiss(InformationDialog* dialog) {
    // The pointer becomes null when the dialog is destroyed, so waiting for that shows it was
    // deleted and not only hidden.
    QPointer<InformationDialog> gone(dialog);
    Control<QPushButton>(dialog, kInfoOkButton)->click();
    QTRY_VERIFY(gone.isNull());
  }

 private slots:
  void init() {
    env_ = std::make_unique<testing::TestEnv>();
    testing::WriteFile(HostFile(), "first contents");
    // Names still registered by an earlier test would otherwise make a request look like a second
    // one for an open dialog.
    InfoDialogTable::Process().Clear();
  }
  void cleanup() {
    for (InformationDialog* dialog : dialogs_.OpenDialogs()) delete dialog;
    // Workers may still be using files and the database of the environment, so they have to finish
    // before it is torn down. This also runs after a failed test, when dialogs may have been left
    // open.
    dialogs_.WaitForWorkers();
    env_.reset();
  }

  void NotInTheDatabaseOffersToAdd() {
    InformationDialog* dialog = Open();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Varkolen - Information - FILE.TXT"));
    QCOMPARE(Text(dialog, kInfoFileNameField), QString::fromStdString(kName));
    for (int id :
         {kInfoSavedSizeField, kInfoSavedDateField, kInfoSavedCrcField, kInfoSavedMd5Field})
      QVERIFY(Text(dialog, id).isEmpty());
    // "first contents" is 5 + 1 + 8 = 14 bytes.
    QCOMPARE(Text(dialog, kInfoCurrentSizeField), QStringLiteral("14 Bytes"));
    QCOMPARE(Text(dialog, kInfoCurrentCrcField).size(), 8);
    QCOMPARE(Text(dialog, kInfoCurrentMd5Field).size(), 32);
    // Without saved values there is nothing to differ from, so no field is marked.
    for (int id :
         {kInfoSavedSizeField, kInfoSavedDateField, kInfoSavedCrcField, kInfoSavedMd5Field,
          kInfoCurrentSizeField, kInfoCurrentDateField, kInfoCurrentCrcField, kInfoCurrentMd5Field})
      QVERIFY(!IsRed(dialog, id));
    auto* add = Control<QPushButton>(dialog, kInfoUpdateButton);
    QVERIFY(add);
    // The single "&" marks the shortcut letter; the doubled one shows as one ampersand.
    QCOMPARE(add->text(), QStringLiteral("&Add to Database && Dismiss"));
    // The fields are limited, pale gray and fixed-pitch.
    auto* crc = Control<QLineEdit>(dialog, kInfoSavedCrcField);
    QCOMPARE(crc->maxLength(), 8);
    QCOMPARE(Control<QLineEdit>(dialog, kInfoFileNameField)->maxLength(), 255);
    QCOMPARE(Control<QLineEdit>(dialog, kInfoSavedDateField)->maxLength(), 80);
    QCOMPARE(crc->palette().color(QPalette::Base), QColor(204, 204, 204));
    QVERIFY(QFontInfo(crc->font()).fixedPitch());
    const QFontMetrics digits(crc->font());
    for (QChar c : QStringLiteral("0123456789ABCDEFabcdef"))
      QCOMPARE(digits.horizontalAdvance(c), digits.horizontalAdvance(QLatin1Char('0')));
    // Compares the narrowest and widest letters as well, since many proportional fonts have digits
    // of equal width.
    QCOMPARE(digits.horizontalAdvance(QLatin1Char('i')),
             digits.horizontalAdvance(QLatin1Char('W')));
    // A whole digest fits its field.
    auto* md5 = Control<QLineEdit>(dialog, kInfoCurrentMd5Field);
    QVERIFY(QFontMetrics(md5->font()).horizontalAdvance(md5->text()) <= md5->width());

    QVERIFY(PressUpdate(dialog));
    // A fresh pass reads the database again, which shows that the button really stored the values.
    QVERIFY(RunDisplayPass(kName, io_).Unchanged());
    // The update button also dismisses the dialog, so its place in the table must be free again.
    QCOMPARE(InfoDialogTable::Process().InUse(), size_t(0));
  }

  void UnchangedOffersOnlyOkCentred() {
    // Stores the file directly, without a dialog, so that the request finds matching values.
    QVERIFY(RunUpdatePass(kName, io_));
    InformationDialog* dialog = Open();
    QVERIFY(dialog);
    // The button is absent, not merely disabled.
    QVERIFY(!Control<QPushButton>(dialog, kInfoUpdateButton));
    auto* ok = Control<QPushButton>(dialog, kInfoOkButton);
    QCOMPARE(ok->x(), (dialog->width() - ok->width()) / 2);
    QCOMPARE(Text(dialog, kInfoSavedSizeField), Text(dialog, kInfoCurrentSizeField));
    QCOMPARE(Text(dialog, kInfoSavedMd5Field), Text(dialog, kInfoCurrentMd5Field));
    for (int id :
         {kInfoSavedSizeField, kInfoSavedDateField, kInfoSavedCrcField, kInfoSavedMd5Field,
          kInfoCurrentSizeField, kInfoCurrentDateField, kInfoCurrentCrcField, kInfoCurrentMd5Field})
      QVERIFY(!IsRed(dialog, id));
    Dismiss(dialog);
  }

  void ChangedMarksThePairsAndOffersTheUpdate() {
    QVERIFY(RunUpdatePass(kName, io_));
    // This is 22 bytes against the first 14, so the size pair differs along with both checksums.
    testing::WriteFile(HostFile(), "other, longer contents");
    // A fixed time far in the past makes the dates differ for certain; a rewrite within the same
    // moment might leave them equal.
    testing::SetMTime(HostFile(), 2020, 5, 6, 7, 8, 10);
    InformationDialog* dialog = Open();
    QVERIFY(dialog);
    for (int id :
         {kInfoSavedSizeField, kInfoCurrentSizeField, kInfoSavedDateField, kInfoCurrentDateField,
          kInfoSavedCrcField, kInfoCurrentCrcField, kInfoSavedMd5Field, kInfoCurrentMd5Field})
      QVERIFY2(IsRed(dialog, id), qPrintable(QString::number(id)));
    auto* update = Control<QPushButton>(dialog, kInfoUpdateButton);
    QVERIFY(update);
    QCOMPARE(update->text(), QStringLiteral("&Update Database && Dismiss"));
    QVERIFY(PressUpdate(dialog));
    QVERIFY(RunDisplayPass(kName, io_).Unchanged());
  }

  // A changed mode shows in the attribute rows beneath the values, red, with the template's
  // fields where they were and the buttons below the rows.
  void AChangedModeShowsRedInTheRowsBeneath() {
    QVERIFY(RunUpdatePass(kName, io_));
    InformationDialog* unchanged = Open();
    QVERIFY(unchanged);
    // The field's place in an unchanged dialog is kept as the reference, as the attribute rows
    // must not push the fields above them around.
    const QRect md5_place = Control<QLineEdit>(unchanged, kInfoCurrentMd5Field)->geometry();
    Dismiss(unchanged);
    // Only the mode changes, not the contents, so the update button appearing below is due to the
    // attributes alone.
    QVERIFY(::chmod(HostFile().c_str(), 04711) == 0);
    InformationDialog* dialog = Open();
    QVERIFY(dialog);
    QCOMPARE(Control<QLineEdit>(dialog, kInfoCurrentMd5Field)->geometry(), md5_place);
    auto* box = dialog->findChild<QGroupBox*>(QStringLiteral("attributes"));
    QVERIFY(box);
    QVERIFY(box->geometry().top() > md5_place.bottom());
    QList<QLineEdit*> red;
    for (QLineEdit* edit : box->findChildren<QLineEdit*>())
      if (edit->palette().color(QPalette::Text) == QColor(255, 0, 0)) red.push_back(edit);
    // One changed attribute marks two fields, the saved and the current value; the second found
    // holds the new mode 4711, set-user-ID bit included.
    QCOMPARE(red.size(), 2);
    QCOMPARE(red[1]->text(), QStringLiteral("4711"));
    auto* update = Control<QPushButton>(dialog, kInfoUpdateButton);
    QVERIFY(update);
    QVERIFY(update->geometry().top() > box->geometry().bottom());
    // The dialog has to grow with the rows, or the buttons moved below them would be cut off.
    QVERIFY(dialog->rect().contains(update->geometry()));
    QVERIFY(PressUpdate(dialog));
    QVERIFY(RunDisplayPass(kName, io_).Unchanged());
  }

  void OnlyTheContentsChanged() {
    QVERIFY(RunUpdatePass(kName, io_));
    testing::WriteFile(HostFile(), "FIRST contents");  // same size
    // Whether the rewrite also changed the date depends on timing, so the expected color of the
    // date is taken from a pass of its own instead of being fixed.
    const CheckView before = RunDisplayPass(kName, io_);
    InformationDialog* dialog = Open();
    QVERIFY(dialog);
    QVERIFY(IsRed(dialog, kInfoSavedCrcField) && IsRed(dialog, kInfoCurrentCrcField) &&
            IsRed(dialog, kInfoSavedMd5Field) && IsRed(dialog, kInfoCurrentMd5Field));
    QVERIFY(!IsRed(dialog, kInfoSavedSizeField) && !IsRed(dialog, kInfoCurrentSizeField));
    QCOMPARE(IsRed(dialog, kInfoSavedDateField), before.date_red);
    QVERIFY(Control<QPushButton>(dialog, kInfoUpdateButton));
    Dismiss(dialog);
  }

  void UnreadableMarksEverythingAndOffersOnlyOk() {
    QVERIFY(RunUpdatePass(kName, io_));
    // The saved values remain while the file is gone, so there are no current values to show or to
    // store.
    std::remove(HostFile().c_str());
    InformationDialog* dialog = Open();
    QVERIFY(dialog);
    for (int id :
         {kInfoCurrentSizeField, kInfoCurrentDateField, kInfoCurrentCrcField, kInfoCurrentMd5Field})
      QVERIFY(Text(dialog, id).isEmpty());
    // The empty current fields are tested through their palette, which holds the color even when
    // there is no text.
    for (int id :
         {kInfoSavedSizeField, kInfoSavedDateField, kInfoSavedCrcField, kInfoSavedMd5Field,
          kInfoCurrentSizeField, kInfoCurrentDateField, kInfoCurrentCrcField, kInfoCurrentMd5Field})
      QVERIFY(IsRed(dialog, id));
    QVERIFY(!Control<QPushButton>(dialog, kInfoUpdateButton));
    Dismiss(dialog);
  }

  void ALongNameIsShortenedInTheNameField() {
    // 43 characters: the drive, "...", and the tail from a backslash.
    const std::string name = "C:\\DATA\\SUBDIRECTORY\\DEEPER\\LONGER_NAME.TXT";
    QCOMPARE(name.size(), size_t(43));
    testing::WriteFile(env_->DriveRoot('C') + "/DATA/SUBDIRECTORY/DEEPER/LONGER_NAME.TXT", "x");
    InformationDialog* dialog = Open(name);
    QVERIFY(dialog);
    // DATA\SUBDIRECTORY drops out, which brings the 43 characters down to 29.
    QCOMPARE(Text(dialog, kInfoFileNameField), QStringLiteral("C:\\...\\DEEPER\\LONGER_NAME.TXT"));
    // Only the field is shortened; the dialog keeps the whole name.
    QCOMPARE(dialog->display_name(), name);
    // The whole name as the field's tooltip; the title bar names the file.
    QCOMPARE(ControlById(dialog, kInfoFileNameField)->toolTip(), QString::fromStdString(name));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Varkolen - Information - LONGER_NAME.TXT"));
    Dismiss(dialog);
  }

  void ASecondRequestBringsTheOpenDialogToTheFront() {
    InformationDialog* dialog = Open();
    QVERIFY(dialog);
    QSignalSpy shown(&dialogs_, &InformationDialogs::dialogShown);
    QSignalSpy front(&dialogs_, &InformationDialogs::broughtToFront);
    dialogs_.Request(kName, io_);
    QVERIFY(front.wait(5000));
    QCOMPARE(front.at(0).at(0).value<InformationDialog*>(), dialog);
    // Waits until no worker is left that could still bring a second dialog, and only then counts.
    dialogs_.WaitForWorkers();
    QCOMPARE(shown.count(), 0);
    QCOMPARE(dialogs_.OpenDialogs().size(), size_t(1));
    // Another file gets a dialog of its own, beside the first.
    testing::WriteFile(env_->DriveRoot('C') + "/OTHER.TXT", "x");
    InformationDialog* other = Open("C:\\OTHER.TXT");
    QVERIFY(other);
    QCOMPARE(dialogs_.OpenDialogs().size(), size_t(2));
    // It does not cover the first one exactly: it opens lower and further right, on the
    // screen.
    QVERIFY(other->pos().x() > dialog->pos().x());
    QVERIFY(other->pos().y() > dialog->pos().y());
    QVERIFY(other->screen()->availableGeometry().contains(other->frameGeometry()));
    // Once dismissed, the name can be opened again.
    Dismiss(dialog);
    // Deleting the dialog must free its name; otherwise this request would look for the old dialog
    // and Open() would time out.
    QVERIFY(Open());
  }

  // A name that cannot be checked is named in a message box exactly as it was given,
  // markup-like characters included.
  void ARefusedNameIsShownAsGiven() {
    DialogHooks hooks;
    InstallRealDialogHooks(hooks);
    const std::string name = "/nowhere/<b>bold</b> &amp; <i>x</i>.txt";
    QString shown_text;
    bool plain = false;
    // The message box blocks inside check_file(), so this is queued first and runs in the box's
    // own event loop, where it reads the box and closes it.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      // This is the object name Qt itself gives the text label of a QMessageBox.
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      shown_text = box->text();
      // With automatic format Qt guesses from the text whether it is markup, so the label passes
      // if it is set to plain text or if that guess would be "plain".
      plain =
          label && (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text()));
      box->accept();
    });
    hooks.check_file(nullptr, io_, name);
    // If no box appeared the text is still empty and fails here.
    QVERIFY(shown_text.startsWith(QString::fromStdString(name)));
    QVERIFY(plain);
    QVERIFY(dialogs_.OpenDialogs().empty());
  }

  void EscapeLeavesTheDatabaseUntouched() {
    // Not in the database: no database file appears.
    InformationDialog* dialog = Open();
    QVERIFY(dialog);
    QPointer<InformationDialog> gone(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(gone.isNull());
    // A wrongly started update could still be writing, so the workers are awaited before the file
    // is looked for.
    dialogs_.WaitForWorkers();
    QVERIFY(!env_->env().Stat(DatabaseFile()).exists);

    // Changed: the saved values stay.
    QVERIFY(RunUpdatePass(kName, io_));
    // The whole file is kept and compared byte for byte, so a change anywhere in it would show,
    // not only one in the displayed values.
    const std::string database = testing::ReadFile(DatabaseFile());
    testing::WriteFile(HostFile(), "changed");
    dialog = Open();
    QVERIFY(dialog);
    gone = dialog;
    // The second way out besides Escape: closing the window must also store nothing and delete the
    // dialog.
    dialog->close();
    QTRY_VERIFY(gone.isNull());
    dialogs_.WaitForWorkers();
    QCOMPARE(testing::ReadFile(DatabaseFile()), database);
    QCOMPARE(InfoDialogTable::Process().InUse(), size_t(0));
  }
};

// The dialog manager instance is fetched when the test object is built, which QTEST_MAIN does
// after creating the application.
QTEST_MAIN(InformationDialogTest)
#include "information_dialog_test.moc"
