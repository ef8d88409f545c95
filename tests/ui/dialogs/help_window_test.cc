// Help: the tables, a page for every panel with links that lead somewhere, and F1 and
// the Help buttons showing the right panel.
#include "ui/dialogs/help_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include "resources/help/help_tables.h"
#include "settings/profile.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/dialog_builder.h"
#include "ui/dialogs/edit_profile_dialog.h"
#include "ui/dialogs/export_dialog.h"

using namespace vk;
using namespace vk::ui;

// The tests share one help window, the process-wide instance, and it keeps its panel from one test
// to the next. Where a leftover panel could hide a failure, a test first shows a different one and
// then triggers the help. The paths to a panel covered here are a direct call, a followed link, F1
// on a control or menu item, and a dialog's Help button; CurrentPanel() tells where each one led.
class HelpWindowTest : public QObject {
  Q_OBJECT

  HelpWindow& help_ = HelpWindow::Instance();

  // Presses F1 on the focused control of a shown dialog.
  void PressF1On(QWidget* control) {
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // dialog is shown and activated before the focus is set. A failing QVERIFY in here leaves this
    // helper only; the calling test runs on.
    control->window()->show();
    control->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(control->window()));
    control->setFocus();
    // A composite control, such as a combo box with an entry, may hand the focus to a child, so a
    // focused descendant counts too.
    QTRY_COMPARE(QApplication::focusWidget() == control ||
                     control->isAncestorOf(QApplication::focusWidget()),
                 true);
    // The key goes to the widget that really has the focus, perhaps a child, so the handler has to
    // find the way up to the control with the id.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  }

 private slots:
  // Runs once before all other tests, so the handler is installed on the application a single
  // time. The F1 tests below depend on it.
  void initTestCase() { HelpWindow::InstallF1Handler(*qApp); }

  // The first argument picks the window's table and the second the control or menu item. 0 means
  // that the item has no panel of its own; a window's extended panel is what F1 falls back to
  // then.
  void TablesMapItemsToPanels() {
    QCOMPARE(HelpPanelFor(kMainWindowHelpId, 115), 5213);
    QCOMPARE(HelpPanelFor(100, 122), 5315);
    QCOMPARE(HelpPanelFor(400, 405), 5414);
    QCOMPARE(HelpPanelFor(400, 1), 0);
    QCOMPARE(HelpPanelFor(300, 310), 0);
    QCOMPARE(ExtendedHelpPanel(kMainWindowHelpId), 5100);
    QCOMPARE(ExtendedHelpPanel(100), 5101);
    QCOMPARE(ExtendedHelpPanel(400), 5102);
  }

  void EveryPanelHasAPageWhoseLinksLeadToPages() {
    // Every panel of the tables, and each panel's links.
    QCOMPARE(HelpPanels().size(), size_t(3 + 15 + 21 + 15));
    for (const HelpTableRow& row : HelpTable()) {
      QVERIFY(FindHelpPanel(row.extended_panel));
      for (const HelpItem& item : FindHelpSubtable(row.subtable_id)->items)
        QVERIFY(FindHelpPanel(item.panel));
    }
    // Captures what stands between the quotes, so the target is compared just as the page writes
    // it.
    const QRegularExpression link(QStringLiteral("href=\"([^\"]+)\""));
    for (const HelpPanel& panel : HelpPanels()) {
      const std::string_view page = HelpPage(panel.file);
      // An empty view is how HelpPage() reports that there is no such page.
      QVERIFY2(!page.empty(), panel.file);
      const QString text = QString::fromUtf8(page.data(), qsizetype(page.size()));
      QVERIFY2(text.contains(QStringLiteral("<h2>")), panel.file);
      int links = 0;
      for (const auto& match : link.globalMatch(text)) {
        const QString target = match.captured(1);
        ++links;
        // The contents page is accepted by name; every other target must be a page that HelpPage()
        // finds.
        QVERIFY2(
            target == QLatin1String("contents.html") || !HelpPage(target.toStdString()).empty(),
            qPrintable(QStringLiteral("%1 -> %2").arg(panel.file, target)));
      }
      // A page with fewer than two links fails, so a page whose links got lost cannot pass just
      // because the loop above had nothing to check.
      QVERIFY2(links >= 2, panel.file);
    }
  }

  // An empty extension list lets every file through, in the scan and in the export;
  // the pages on emptying the list must not say the opposite.
  void PagesOnAnEmptyExtensionListSayEveryFilePasses_data() {
    // Each row pairs a panel with words its page must contain. Rewording one of those sentences in
    // a page means changing the phrase here as well.
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("phrase");
    QTest::newRow("Edit Profile: Remove All") << 5310 << "checks every file";
    QTest::newRow("Edit Profile: Extensions") << 5314 << "With an empty list every file is scanned";
    QTest::newRow("Export: Extensions")
        << 5404 << "With an empty list the files of every extension";
    QTest::newRow("Export: Remove All") << 5407 << "the files of every extension are exported";
  }
  void PagesOnAnEmptyExtensionListSayEveryFilePasses() {
    QFETCH(int, panel);
    QFETCH(QString, phrase);
    const HelpPanel* page = FindHelpPanel(panel);
    QVERIFY(page);
    QTextDocument document;
    const std::string_view html = HelpPage(page->file);
    document.setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
    // The phrases are searched in the rendered text, where tags are gone. simplified() turns line
    // breaks and runs of blanks into single blanks, so the wrapping of the HTML source cannot
    // split a phrase.
    const QString text = document.toPlainText().simplified();
    QVERIFY2(text.contains(phrase), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("no files")), qPrintable(text));
  }

  void TheWindowShowsPanelsAndFollowsLinks() {
    QCOMPARE(help_.windowTitle(), QStringLiteral("Varkolen Hilfe"));
    QVERIFY(help_.ShowPanel(5206));
    QVERIFY(help_.isVisible());
    QCOMPARE(help_.CurrentPanel(), 5206);
    QVERIFY(help_.browser()->toPlainText().contains(QStringLiteral("Start Scan")));
    // Setting the source loads a page as following a link does. The current panel must follow the
    // browser, not only calls to ShowPanel().
    help_.browser()->setSource(QUrl(QStringLiteral("5208.html")));
    QCOMPARE(help_.CurrentPanel(), 5208);
    QVERIFY(help_.browser()->toPlainText().contains(QStringLiteral("Stop Scan")));
    help_.browser()->setSource(QUrl(QStringLiteral("contents.html")));
    QVERIFY(help_.browser()->toPlainText().contains(QStringLiteral("Accessable Files Only")));
    // A number without a panel is refused with false.
    QVERIFY(!help_.ShowPanel(4999));
  }

  // The contents list the menu commands as the menu bar shows them, each under its menu.
  void ContentsFollowTheMenuBar() {
    help_.ShowPanel(5100);
    help_.browser()->setSource(QUrl(QStringLiteral("contents.html")));
    const QString text = help_.browser()->toPlainText();
    // The order matters: each title is searched only from the place where the one before it was
    // found.
    const QStringList in_order = {"Profile Menu",
                                  "Open...",
                                  "Save",
                                  "Save as...",
                                  "Make Default",
                                  "Edit...",
                                  "Checksum Menu",
                                  "Start Scan",
                                  "Stop Scan",
                                  "File...",
                                  "Export...",
                                  "Program Menu",
                                  "Exit",
                                  "Help Menu",
                                  "Product Information...",
                                  "Edit Profile Dialog"};
    // The search starts at this heading, so a title that appears earlier in the page is not taken
    // for a menu command.
    qsizetype at = text.indexOf(QStringLiteral("Menu Commands"));
    QVERIFY(at >= 0);
    for (const QString& title : in_order) {
      // A title must fill its line, apart from bullets or blanks in front, so "Save" does not
      // match "Save as...". It is escaped because the dots in "Open..." would otherwise match any
      // character.
      const qsizetype next = text.indexOf(
          QRegularExpression(QStringLiteral("(^|\\n)\\W*") + QRegularExpression::escape(title) +
                             QStringLiteral("\\n")),
          at);
      // A title that is not found gives -1 and fails here as well.
      QVERIFY2(next > at, qPrintable(title));
      // Steps over the line break in front of the title but not the one behind it, because the
      // next title needs that one as its own leading break.
      at = next + 1;
    }
  }

  // The lines of the contents follow each other evenly: no block of the menu commands
  // carries a margin (a list's bottom margin once stood under "Help Menu").
  void ContentsHaveNoEmptyLines() {
    help_.ShowPanel(5100);
    help_.browser()->setSource(QUrl(QStringLiteral("contents.html")));
    bool inside = false;
    for (QTextBlock b = help_.browser()->document()->begin(); b.isValid(); b = b.next()) {
      // Stays true once the first menu heading is reached; the blocks before it may have margins.
      inside = inside || b.text() == QStringLiteral("Profile Menu");
      if (!inside) continue;
      QVERIFY2(b.blockFormat().topMargin() == 0 && b.blockFormat().bottomMargin() == 0,
               qPrintable(b.text()));
      // The last menu command ends the range, and the blocks after it are not checked.
      if (b.text() == QStringLiteral("Product Information...")) break;
    }
    // Without this the test would pass with nothing checked if the heading were missing.
    QVERIFY(inside);
  }

  void EscapeClosesTheWindow() {
    QVERIFY(help_.ShowPanel(5206));
    QVERIFY(help_.isVisible());
    // The key is sent to the browser, a child of the window, so Escape has to work from where the
    // reader's focus is.
    QTest::keyClick(help_.browser(), Qt::Key_Escape);
    QVERIFY(!help_.isVisible());
    QVERIFY(help_.ShowPanel(5206));  // and comes back for the next help
    QVERIFY(help_.isVisible());
  }

  // The user minimized the help window; asking for help again brings it back.
  void AMinimizedWindowComesBackForTheNextPanel() {
    QVERIFY(help_.ShowPanel(5206));
    help_.showMinimized();
    // The window system may apply the minimized state later, so the test waits for it. Going on
    // too early would show nothing about bringing the window back.
    QTRY_VERIFY(help_.isMinimized());
    QVERIFY(help_.ShowExtended(kMainWindowHelpId));
    QVERIFY(!help_.isMinimized());
    QVERIFY(help_.isVisible());
    // The window was minimized on 5206, so 5100 shows that the request changed the page as well as
    // restoring the window.
    QCOMPARE(help_.CurrentPanel(), 5100);
  }

  // The two entries are controls in which the focus may land on a child. The last row is the
  // fallback: button 1 has no panel, so the dialog's extended panel 5101 appears.
  void F1OnAControlOfEditProfileShowsItsPanel_data() {
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("panel");
    QTest::newRow("Remove Missing") << 104 << 5301;
    QTest::newRow("extension entry") << 116 << 5314;
    QTest::newRow("exclude entry") << 124 << 5316;
    QTest::newRow("drive list") << 101 << 5300;
    QTest::newRow("Ok has no panel: extended help") << 1 << 5101;
  }
  void F1OnAControlOfEditProfileShowsItsPanel() {
    QFETCH(int, control);
    QFETCH(int, panel);
    Profile profile;
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    // Moves away from the panel that the row before left behind; no row expects 5100.
    help_.ShowPanel(5100);
    PressF1On(ControlById(&dialog, control));
    QCOMPARE(help_.CurrentPanel(), panel);
    QVERIFY(dialog.isVisible());  // F1 does not close the dialog
  }

  void F1InExportShowsItsPanel() {
    Profile profile;
    ExportSettings settings;
    ExportDialog dialog(profile, settings, "C");
    PressF1On(ControlById(&dialog, 419));
    QCOMPARE(help_.CurrentPanel(), 5410);
  }

  void HelpButtonsShowTheExtendedPanel() {
    Profile profile;
    bool changed = false;
    EditProfileDialog edit(profile, changed, "C");
    help_.ShowPanel(5200);
    // 65535 is the id of the Help button in both dialogs.
    Control<QPushButton>(&edit, 65535)->click();
    QCOMPARE(help_.CurrentPanel(), 5101);
    ExportSettings settings;
    ExportDialog export_dialog(profile, settings, "C");
    Control<QPushButton>(&export_dialog, 65535)->click();
    QCOMPARE(help_.CurrentPanel(), 5102);
    QVERIFY(help_.ShowExtended(kMainWindowHelpId));
    QCOMPARE(help_.CurrentPanel(), 5100);
  }

  // Checks the placement as plain arithmetic, without windows: the arguments are the asking
  // window, its buttons, the wanted help size and the usable screen area.
  void HelpGoesBesideTheWindowThatAsked() {
    const QRect area(0, 0, 1600, 1000);
    const QSize help(560, 480);
    struct Case {
      const char* what;
      QRect asker;
      QRect expected;
    };
    // With the page 560 wide, the second case has 900 free on the left, so x is 900 - 560 = 340.
    // In the third the wider side has only 400, so the page is narrowed to 400. In the fourth, 800
    // + 480 would pass the bottom, so y becomes 1000 - 480 = 520. In the fifth each side has 100,
    // so help covers the window but ends where the buttons begin: 1349 - 560 = 789.
    const Case cases[] = {
        {"more room on the right", {100, 100, 600, 400}, {700, 100, 560, 480}},
        {"more room on the left", {900, 200, 600, 400}, {340, 200, 560, 480}},
        {"a side narrower than the page", {400, 100, 1000, 400}, {0, 100, 400, 480}},
        {"low on the screen: moved up", {100, 800, 600, 150}, {700, 520, 560, 480}},
        {"no side with room: clear of the buttons", {100, 0, 1400, 900}, {789, 0, 560, 480}},
        {"asker beyond the screen's right", {1500, 100, 400, 300}, {940, 100, 560, 480}},
    };
    for (const Case& c : cases) {
      // The buttons in the window's lower right corner, as in the dialogs.
      const QRect buttons(c.asker.right() - 150, c.asker.bottom() - 40, 150, 40);
      const QRect got = HelpPlace(c.asker, buttons, help, area);
      QVERIFY2(got == c.expected, qPrintable(QString("%1: %2,%3 %4x%5")
                                                 .arg(c.what)
                                                 .arg(got.x())
                                                 .arg(got.y())
                                                 .arg(got.width())
                                                 .arg(got.height())));
      QVERIFY2(area.contains(got), c.what);
    }
    // A page larger than the screen is cut to the room beside the window: 1600 - 100 = 1500 wide
    // and the full height of 1000.
    QCOMPARE(HelpPlace({0, 0, 100, 100}, {50, 60, 50, 40}, {3000, 2000}, area),
             QRect(100, 0, 1500, 1000));
  }

  // Help from a dialog opens beside it, clear of its buttons, and inside the screen.
  void TheHelpButtonOpensHelpBesideItsDialog() {
    Profile profile;
    bool changed = false;
    ExportSettings settings;
    EditProfileDialog edit(profile, changed, "C");
    ExportDialog export_dialog(profile, settings, "C");
    // The casts give both pointers one type, which the braced list needs.
    for (QDialog* dialog : {static_cast<QDialog*>(&edit), static_cast<QDialog*>(&export_dialog)}) {
      const QRect screen = dialog->screen()->availableGeometry();
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      // At the screen's left edge, in its middle and at its right edge.
      for (const int x : {screen.left(), screen.center().x() - dialog->width() / 2,
                          screen.right() - dialog->width()}) {
        // Closing the window first makes each click open it anew and choose a place for the
        // dialog's new position.
        help_.close();
        dialog->move(x, screen.top() + 10);
        Control<QPushButton>(dialog, 65535)->click();
        QVERIFY(help_.isVisible());
        // The frame is measured too, so a title bar or border outside the screen would fail.
        QVERIFY(screen.contains(help_.frameGeometry()));
        for (int id : {1, 2, 65535}) {
          QWidget* button = Control<QPushButton>(dialog, id);
          // The button's rectangle is relative to its parent, so it is mapped to screen
          // coordinates before it is compared with the help window.
          const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
          QVERIFY2(!help_.frameGeometry().intersects(on_screen),
                   qPrintable(QString("%1: %2 at %3").arg(dialog->windowTitle()).arg(id).arg(x)));
        }
      }
      // The first dialog must be out of the way before the second is tried.
      dialog->hide();
    }
    help_.close();
  }

  // While a dialog of the main window runs, the help it shows can be read, scrolled and
  // followed: the dialog blocks its owner only.
  void HelpStaysUsableWhileADialogRuns() {
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QToolButton* contents = nullptr;
    for (QToolButton* button : help_.findChildren<QToolButton*>()) {
      if (button->text() == QLatin1String("Contents")) contents = button;
    }
    QVERIFY(contents);
    // The click goes to the native window and not straight to the button. Qt drops mouse input for
    // a window blocked by a modal dialog at that level, so a blocked help window would not react.
    const auto click_contents = [&] {
      QWindow* window = help_.windowHandle();
      QTest::mouseClick(window, Qt::LeftButton, {},
                        contents->mapTo(&help_, contents->rect().center()));
    };
    // The Run functions return only when their dialog closes, so the work is queued beforehand and
    // runs in the dialog's own event loop. The callback is copied into the timer's lambda because
    // the parameter is gone by then. What the callback refers to stays alive, as the Run call is
    // still on the stack.
    const auto in_dialog = [&](auto check) {
      QTimer::singleShot(0, [&, check] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // A dialog without a Help button skips the click and leaves the help page as it was.
        if (auto* help = dialog->findChild<QPushButton*>(QStringLiteral("65535"))) help->click();
        check();
        // Ends the dialog's event loop; without it the Run call would not return.
        dialog->reject();
      });
    };
    for (int which = 0; which < 3; ++which) {
      help_.ShowPanel(5206);
      QVERIFY(QTest::qWaitForWindowExposed(&help_));
      // -1 is no panel number, so a callback that never ran fails the comparisons below.
      int shown = -1;
      int after_click = -1;
      in_dialog([&] {
        shown = help_.CurrentPanel();
        click_contents();
        after_click = help_.CurrentPanel();
      });
      Profile profile;
      bool changed = false;
      ExportSettings settings;
      if (which == 0) RunEditProfileDialog(profile, changed, &owner);
      if (which == 1) RunExportDialog(profile, settings, &owner);
      if (which == 2) RunAboutDialog(&owner);
      // The third dialog shows no help of its own, so the panel set at the start of the round,
      // 5206, is still there.
      QCOMPARE(shown, which == 0 ? 5101 : which == 1 ? 5102 : 5206);
      QCOMPARE(after_click, 0);  // the contents page, which has no panel number
    }
  }

  void F1OnAMenuItemShowsItsPanel() {
    QMenu menu;
    // The menu's own action gets an id too, so the test can tell the highlighted item's panel from
    // that of the menu.
    SetMenuItemId(menu.menuAction(), 101);
    QAction* open = menu.addAction(QStringLiteral("&Open..."));
    SetMenuItemId(open, 102);
    QAction* save_as = menu.addAction(QStringLiteral("Save &as..."));
    SetMenuItemId(save_as, 104);
    // popup() returns at once, unlike exec(), so the test can go on sending keys to the open menu.
    menu.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // Highlights the item as the pointer or arrow keys would; F1 asks about the highlighted item.
    // The second item is tried first, so always taking the first one would fail.
    menu.setActiveAction(save_as);
    help_.ShowPanel(5100);
    QTest::keyClick(&menu, Qt::Key_F1);
    QCOMPARE(help_.CurrentPanel(), 5203);
    menu.setActiveAction(open);
    // The menu still takes keys after the first F1, and the help follows the new highlight.
    QTest::keyClick(&menu, Qt::Key_F1);
    QCOMPARE(help_.CurrentPanel(), 5201);
    menu.close();
  }
};

// The test object is built after the QApplication, which the help window instance needs, being a
// widget fetched by a member initializer.
QTEST_MAIN(HelpWindowTest)
#include "help_window_test.moc"
