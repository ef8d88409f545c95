// The main window with the real dialogs behind its hooks.
#include <QDialog>
#include <QSignalSpy>
#include <QTest>

#include "scanner/check/single_file_check.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dialogs/information_dialog.h"
#include "ui/message_list.h"

using vk::ui::testing::UiFixture;

class IntegrationTest : public QObject {
  Q_OBJECT

 private slots:
  // Two scans produce one warning line, Return on that line opens the dialog, and Stop closes it.
  // A display pass afterwards shows that closing accepted nothing.
  void ALineActionOpensTheInformationDialogAndShutdownClosesIt() {
    UiFixture f;
    f.WriteDriveFile("BIN/MY FILE.EXE", "one");
    vk::Profile p;
    p.ScanDrives = "C";
    p.ExtensionList = {"EXE"};
    p.ScanOptions = vk::kUseMd5;
    f.WriteProfile(f.Home() + "DEFAULT.PRF", p);
    f.Start({}, /*real_dialogs=*/true);
    // The first scan puts the file in the database; only the second, after the contents change,
    // has something to warn about.
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());
    f.WriteDriveFile("BIN/MY FILE.EXE", "changed");
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());
    vk::ui::MessageList* list = f.window()->warnings();
    QTRY_COMPARE(list->count(), 1);

    auto& dialogs = vk::ui::InformationDialogs::Instance();
    // Attached before the key press, so the signal can not be missed.
    QSignalSpy shown(&dialogs, &vk::ui::InformationDialogs::dialogShown);
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
    // The name has a space in it, so the lookup succeeds only if the path was taken whole from the
    // warning line.
    vk::ui::InformationDialog* dialog = dialogs.DialogFor("C:\\BIN\\MY FILE.EXE");
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());

    // The program ends with the dialog still open: it does not wait for the user; the
    // dialog goes as Esc would, storing nothing.
    QSignalSpy dismissed(dialog, &vk::ui::InformationDialog::dismissed);
    f.Stop();
    QCOMPARE(dismissed.count(), 1);
    QCOMPARE(dismissed.at(0).at(0).toInt(), 2);
    // Polled with events handled, as the dialog may leave the list after Stop returns.
    QTRY_VERIFY(dialogs.OpenDialogs().empty());
    vk::Channels channels;
    vk::ChecksumReader reader;
    // The application is gone, so the pass gets its own reader and channels; the fixture's drive
    // and database remain. An offered update means the stored entry still differs from the file.
    QVERIFY(vk::RunDisplayPass("C:\\BIN\\MY FILE.EXE", vk::CheckIo{reader, channels}).button1 ==
            vk::Button1::kUpdate);
  }
};

QTEST_MAIN(IntegrationTest)
#include "ui_integration_test.moc"
