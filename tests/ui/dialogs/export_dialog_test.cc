// Export: its fixed start, and OK filling the settings.
#include "ui/dialogs/export_dialog.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "export/export.h"
#include "settings/profile.h"
#include "ui/dialogs/dialog_builder.h"

using namespace vk;
using namespace vk::ui;

namespace {

// The profile asks for drives A, C and E, while the tests pass "CDE" as the available drives. The
// two overlap in C and E only, so the drive list has both selected and unselected rows to check.
Profile SampleProfile() {
  Profile p;
  p.ScanDrives = "ACE";  // A is never available
  p.ExtensionList = {"DLL", "EXE", "SYS"};
  return p;
}

// Texts come back in row order, not in the order of selection, so a test can compare them with a
// fixed list.
QStringList Selected(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->isSelected()) texts << list->item(i)->text();
  }
  return texts;
}

// Check boxes and radio buttons share one id space. The check box lookup yields null for a radio
// button's id, and the second lookup then takes over. The id must belong to one of the two kinds,
// as the second result is used directly.
bool Checked(QDialog& dialog, int id) {
  if (auto* box = Control<QCheckBox>(&dialog, id)) return box->isChecked();
  return Control<QRadioButton>(&dialog, id)->isChecked();
}

void Click(QDialog& dialog, int id) { Control<QPushButton>(&dialog, id)->click(); }

}  // namespace

// Each test builds its own settings and dialog, drives the controls by their numeric ids and then
// reads the settings the dialog was given. The dialogs are not run modally: clicking button 1 or 2
// sets the result at once, so the checks can follow in the same function.
class ExportDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void AlwaysOpensInTheSameState() {
    // An earlier export's choices are not shown again.
    ExportSettings settings;
    // These four values are the opposite of what the dialog must show, so a dialog that started
    // from the settings would fail the checks below.
    settings.ExportFormat = kExportDbase;
    settings.ExportMd5 = false;
    settings.AccessibleOnly = false;
    settings.ExportAllDrives = true;
    ExportDialog dialog(SampleProfile(), settings, "CDE");
    for (int id : {401, 402, 403, 404, 406, 417})
      QVERIFY2(Checked(dialog, id), qPrintable(QString::number(id)));
    for (int id : {420, 418, 405, 419}) QVERIFY(!Checked(dialog, id));
    auto* drives = Control<QListWidget>(&dialog, 407);
    QCOMPARE(drives->count(), 3);
    // Of the wanted drives A, C and E, A has no row. D has a row but is not wanted, so it stays
    // unselected.
    QCOMPARE(Selected(drives), (QStringList{"[C:]", "[E:]"}));
    QCOMPARE(Control<SimpleComboBox>(&dialog, 408)->Items(), (QStringList{"DLL", "EXE", "SYS"}));
  }

  // Enter in the extension entry adds, and does not start the export.
  void EnterInTheExtensionEntryAdds() {
    ExportSettings settings;
    ExportDialog dialog(SampleProfile(), settings, "CDE");
    dialog.show();
    // The entry can only take the keyboard focus reliably once the window is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* extensions = Control<SimpleComboBox>(&dialog, 408);
    extensions->entry()->setFocus();
    extensions->entry()->setText(QStringLiteral("com"));
    QTest::keyClick(extensions->entry(), Qt::Key_Return);
    // The typed "com" is put in upper case and sorted in before DLL.
    QCOMPARE(extensions->Items(), (QStringList{"COM", "DLL", "EXE", "SYS"}));
    // QDialog::Rejected is 0, the same as the result of a dialog still open, so the result alone
    // would not show that Enter had closed it.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
  }

  // Qt Test runs the slot of the same name without "_data" once for each row. The formats are cast
  // to int because QFETCH must name the same type as the column.
  void OkFillsTheSettings_data() {
    QTest::addColumn<int>("format_button");
    QTest::addColumn<int>("format");
    QTest::newRow("List") << 417 << int(kExportList);
    QTest::newRow("Comma Delimited") << 418 << int(kExportCommaDelimited);
    QTest::newRow("w/o quotes") << 405 << int(kExportCommaNoQuotes);
    QTest::newRow("dBase") << 419 << int(kExportDbase);
  }
  void OkFillsTheSettings() {
    QFETCH(int, format_button);
    QFETCH(int, format);
    ExportSettings settings;
    settings.ExportFileName = "C:\\OUT.TXT";
    ExportDialog dialog(SampleProfile(), settings, "CDE");
    // In the "List" row this button is already on, so that row covers OK with the format left as
    // it opened.
    Control<QRadioButton>(&dialog, format_button)->setChecked(true);
    Control<QCheckBox>(&dialog, 404)->setChecked(false);
    Control<QCheckBox>(&dialog, 403)->setChecked(false);
    Control<QCheckBox>(&dialog, 420)->setChecked(true);
    // Row 1 is drive D. It joins C and E, which are selected from the start, and that gives the
    // "CDE" expected below.
    Control<QListWidget>(&dialog, 407)->item(1)->setSelected(true);
    auto* combo = Control<SimpleComboBox>(&dialog, 408);
    combo->entry()->setText("exe");  // already listed: one EXE stays
    Click(dialog, 409);
    // The blank is trimmed and the letter put in upper case, so the list becomes C, DLL, EXE, SYS.
    // Button 410 then takes out SYS, and the keys are the remaining three, each with a dot in
    // front.
    combo->entry()->setText(" c");
    Click(dialog, 409);
    combo->entry()->setText("SYS");
    Click(dialog, 410);
    Click(dialog, 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(settings.ExportFormat, format);
    QVERIFY(settings.ExportSize);
    QVERIFY(settings.ExportCrc);
    QVERIFY(!settings.ExportMd5);
    QVERIFY(!settings.ExportDate);
    QVERIFY(settings.AccessibleOnly);
    QVERIFY(settings.ExportAllDrives);
    QCOMPARE(settings.ExportDrives, std::string("CDE"));
    QVERIFY(settings.ExportExtensions.has_value());
    QCOMPARE(*settings.ExportExtensions, (std::vector<std::string>{".C", ".DLL", ".EXE"}));
    QCOMPARE(settings.ExportFileName, std::string("C:\\OUT.TXT"));  // not the dialog's
  }

  // An extension that is not valid in the host's encoding keeps its bytes in the keys.
  void OkKeepsTheBytesOfTheExtensions() {
    Profile profile = SampleProfile();
    // The literal is split because B is a hexadecimal digit: written in one piece, the escape
    // would run on and take the B with it. The byte 9A on its own is not valid UTF-8, so a plain
    // conversion to QString and back would lose it.
    profile.ExtensionList = {"EXE",
                             "\x9a"
                             "BR"};
    ExportSettings settings;
    ExportDialog dialog(profile, settings, "CDE");
    Click(dialog, 1);
    QVERIFY(settings.ExportExtensions.has_value());
    QCOMPARE(*settings.ExportExtensions, (std::vector<std::string>{".EXE",
                                                                   ".\x9a"
                                                                   "BR"}));
  }

  void RemoveAllGivesNoExtensionKeysAndNoDriveGivesNone() {
    ExportSettings settings;
    // An old value is set beforehand, so the test shows that OK clears the keys and does not just
    // leave them unset.
    settings.ExportExtensions = std::vector<std::string>{".OLD"};
    ExportDialog dialog(SampleProfile(), settings, "CDE");
    Click(dialog, 411);
    Control<QListWidget>(&dialog, 407)->clearSelection();
    Click(dialog, 1);
    // An emptied list gives no value at all, which is different from a value holding an empty
    // vector.
    QVERIFY(!settings.ExportExtensions.has_value());
    QVERIFY(settings.ExportDrives.empty());
    QVERIFY(!settings.ExportAllDrives);
  }

  void CancelChangesNothing() {
    ExportSettings settings;
    // OK would write the list format and drives "CE" here, so both values would show it if Cancel
    // stored anything.
    settings.ExportFormat = kExportDbase;
    settings.ExportDrives = "Z";
    ExportDialog dialog(SampleProfile(), settings, "CDE");
    Control<QCheckBox>(&dialog, 401)->setChecked(false);
    Click(dialog, 2);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(settings.ExportFormat, int(kExportDbase));
    QCOMPARE(settings.ExportDrives, std::string("Z"));
    // The settings start with the size switched on, and box 401 was cleared above, so a stored
    // change would show here.
    QVERIFY(settings.ExportSize);
  }
};

// The class with Q_OBJECT stands in a source file, so its moc output has to be included at the end
// of that same file.
QTEST_MAIN(ExportDialogTest)
#include "export_dialog_test.moc"
