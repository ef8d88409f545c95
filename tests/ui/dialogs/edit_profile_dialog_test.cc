// Edit Profile: its start from the profile, the extension and exclude buttons, "~Ok"
// rebuilding every value and "~Cancel" changing nothing.
#include "ui/dialogs/edit_profile_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include "resources/dialogs/dialog_template.h"
#include "settings/profile.h"
#include "tests/support/test_support.h"
#include "ui/dialogs/dialog_builder.h"

using namespace vk;
using namespace vk::ui;

namespace {

// Gives each test a fresh profile to open the Edit Profile dialog on, then works the dialog by
// control ids. The dialog gets the profile and a changed flag by reference; the tests edit the
// widgets, press a button or key, and look at both. Edits stay in the widgets until Ok writes them
// all back and sets the flag, while Cancel and Escape leave both alone. Extensions live in combo
// 116 with buttons 117 to 119, exclude patterns in combo 124 with 125 and 126, and the two lists
// follow different rules for what is typed.
Profile SampleProfile() {
  Profile p;
  // Q is in the profile but among the available drives of no test, so it stands for a drive that
  // has gone away.
  p.ScanDrives = "CQE";
  p.ExtensionList = {"DLL", "EXE"};
  p.ScanOptions = kUseMd5 | kCreateReport | 0x40;  // 0x40 has no check box
  // 0x100 has no check box either, so it is lost on Ok like 0x40 above.
  p.ProgramOptions = kAppendReport | kRunMinimized | 0x100;
  p.LogFileName = "C:\\REPORT.TXT";
  p.ExcludeList = {"C:\\var\\log\\*", "*\\__pycache__\\*"};
  return p;
}

// Walks the rows from the top, so the texts come in list order whatever the order of selection.
QStringList ListTexts(const QListWidget* list, bool selected_only = false) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) {
    if (!selected_only || list->item(i)->isSelected()) texts << list->item(i)->text();
  }
  return texts;
}

// click() works on a dialog that was never shown, so many tests need no window; a disabled button
// would ignore it.
void Click(QDialog& dialog, int id) { Control<QPushButton>(&dialog, id)->click(); }

// Replaces the whole text at once and sends no key events. Tests of the keyboard send their keys
// themselves.
void TypeExtension(QDialog& dialog, const QString& text) {
  Control<SimpleComboBox>(&dialog, 116)->entry()->setText(text);
}

SimpleComboBox* Excludes(QDialog& dialog) { return Control<SimpleComboBox>(&dialog, 124); }

void TypePattern(QDialog& dialog, const QString& text) { Excludes(dialog)->entry()->setText(text); }

}  // namespace

class EditProfileDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void StartsFromTheProfile() {
    Profile profile = SampleProfile();
    bool changed = false;
    // The third argument names the available drives. D is available but not in the profile, so it
    // must be listed and not selected.
    EditProfileDialog dialog(profile, changed, "CDE");
    // These four stand for the option bits set in the sample; the six below belong to bits that
    // are clear there.
    for (int id : {122, 109, 110, 114}) QVERIFY(Control<QCheckBox>(&dialog, id)->isChecked());
    for (int id : {104, 105, 120, 121, 112, 113})
      QVERIFY(!Control<QCheckBox>(&dialog, id)->isChecked());
    // Q is not available: it appears nowhere.
    auto* drives = Control<QListWidget>(&dialog, 101);
    QCOMPARE(ListTexts(drives), (QStringList{"[C:]", "[D:]", "[E:]"}));
    QCOMPARE(ListTexts(drives, true), (QStringList{"[C:]", "[E:]"}));
    QCOMPARE(Control<SimpleComboBox>(&dialog, 116)->Items(), (QStringList{"DLL", "EXE"}));
    auto* file_name = Control<QLineEdit>(&dialog, 107);
    QCOMPARE(file_name->text(), QStringLiteral("C:\\REPORT.TXT"));
    QCOMPARE(file_name->maxLength(), 255);
  }

  // The rows pin down how a typed text becomes an extension: blanks around it and a leading full
  // stop go, at most three characters stay, a to z become capitals. A result that is empty, listed
  // already or has a full stop inside adds nothing. New ones are sorted in.
  void AddsTheEnteredExtension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("list");
    QTest::newRow("lower case") << "com" << QStringList{"COM", "DLL", "EXE"};
    // "sysx" is cut to "SYS", which is then sorted in behind EXE.
    QTest::newRow("three characters count") << "sysx" << QStringList{"DLL", "EXE", "SYS"};
    QTest::newRow("blanks trimmed") << " c " << QStringList{"C", "DLL", "EXE"};
    QTest::newRow("listed, other case") << "exe" << QStringList{"DLL", "EXE"};
    // Cut to three characters this is EXE again, so the list must not grow.
    QTest::newRow("exec is EXE") << "exec" << QStringList{"DLL", "EXE"};
    QTest::newRow("only blanks") << "   " << QStringList{"DLL", "EXE"};
    QTest::newRow("empty") << "" << QStringList{"DLL", "EXE"};
    // As the filters see extensions: the full stop typed in front is not part of it,
    // and one inside could never match a name.
    QTest::newRow("short, typed with its full stop") << ".so" << QStringList{"DLL", "EXE", "SO"};
    // The full stop goes before the cut: cutting first would leave ".ex" and add EX.
    QTest::newRow("full stop then three") << ".exe" << QStringList{"DLL", "EXE"};
    QTest::newRow("one character") << "h" << QStringList{"DLL", "EXE", "H"};
    QTest::newRow("a full stop inside") << "a.b" << QStringList{"DLL", "EXE"};
    // The first letter takes two bytes, so the text has three characters but four bytes. Cutting
    // by bytes would lose the final "e".
    QTest::newRow("letters beyond a-z stay")
        << QString::fromUtf8("\xc3\xa9xe")
        << QStringList{"DLL", "EXE", QString::fromUtf8("\xc3\xa9XE")};
  }
  void AddsTheEnteredExtension() {
    QFETCH(QString, typed);
    QFETCH(QStringList, list);
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    TypeExtension(dialog, typed);
    Click(dialog, 117);
    QCOMPARE(Control<SimpleComboBox>(&dialog, 116)->Items(), list);
    // The entry keeps its text and the dialog stays open.
    QCOMPARE(Control<SimpleComboBox>(&dialog, 116)->entry()->text(), typed);
    // result() is 0 until the dialog is finished; Ok would have made it Accepted, which is 1.
    QCOMPARE(dialog.result(), 0);
  }

  void RemovesTheEnteredExtension() {
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    TypeExtension(dialog, "COM");  // not listed: nothing happens
    Click(dialog, 118);
    QCOMPARE(Control<SimpleComboBox>(&dialog, 116)->Items(), (QStringList{"DLL", "EXE"}));
    // Here the cut to three characters comes before the blanks are trimmed, so " dll" does not
    // name DLL, while "dll " below does.
    TypeExtension(dialog, " dll");  // the first three characters are " dl"
    Click(dialog, 118);
    QCOMPARE(Control<SimpleComboBox>(&dialog, 116)->Items(), (QStringList{"DLL", "EXE"}));
    TypeExtension(dialog, "dll ");
    Click(dialog, 118);
    QCOMPARE(Control<SimpleComboBox>(&dialog, 116)->Items(), (QStringList{"EXE"}));
  }

  void ChoosingAListItemPutsItIntoTheEntry() {
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    auto* combo = Control<SimpleComboBox>(&dialog, 116);
    // Changes the current row without a mouse click, so the entry has to follow the list's current
    // row too.
    combo->list()->setCurrentRow(1);
    QCOMPARE(combo->entry()->text(), QStringLiteral("EXE"));
    Click(dialog, 118);
    // With EXE gone, DLL is the only row left and may become the current one. The dialog must not
    // take that for a choice by the user and overwrite the entry.
    QCOMPARE(combo->Items(), (QStringList{"DLL"}));
    // Removing changes the list, not the entry.
    QCOMPARE(combo->entry()->text(), QStringLiteral("EXE"));
    Click(dialog, 119);
    QCOMPARE(combo->entry()->text(), QStringLiteral("EXE"));
  }

  // A click on an item copies it into the entry every time, also on the item that was
  // chosen before the entry was typed over or the list changed.
  void ClickingAListItemPutsItIntoTheEntryEveryTime() {
    Profile profile = SampleProfile();
    profile.ExtensionList = {"COM", "DLL", "EXE"};
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    dialog.show();
    // The clicks aim at item rectangles, which need a window that is laid out and on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* combo = Control<SimpleComboBox>(&dialog, 116);
    const auto click = [&](int row) {
      QListWidget* list = combo->list();
      // Mouse events of a list go to its viewport, and visualItemRect() counts in the viewport's
      // coordinates.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->item(row)).center());
    };
    click(1);
    QCOMPARE(combo->entry()->text(), QStringLiteral("DLL"));
    TypeExtension(dialog, "sys");
    // Row 1 is the current row already, so no change of row is signalled here; the click itself
    // has to fill the entry.
    click(1);
    QCOMPARE(combo->entry()->text(), QStringLiteral("DLL"));
    // Removing DLL makes another item the current one without a click; a click on it
    // still counts.
    Click(dialog, 118);
    QCOMPARE(combo->Items(), (QStringList{"COM", "EXE"}));
    // One of the two rows is current after the removal and the other is not; both have to answer
    // to a click.
    for (int row : {0, 1}) {
      TypeExtension(dialog, "sys");
      click(row);
      QCOMPARE(combo->entry()->text(), combo->list()->item(row)->text());
    }
  }

  void UpAndDownInTheEntryChooseFromTheList() {
    // The list takes no keyboard focus; without these keys it could not be chosen from.
    Profile profile = SampleProfile();
    profile.ExtensionList = {"COM", "DLL", "EXE"};
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    auto* combo = Control<SimpleComboBox>(&dialog, 116);
    // The typed text matches no item, and no row has been chosen yet, so the first Down must land
    // on row 0 and not on row 1.
    TypeExtension(dialog, "sy");
    const struct {
      Qt::Key key;
      const char* entry;
    } steps[] = {{Qt::Key_Down, "COM"}, {Qt::Key_Down, "DLL"}, {Qt::Key_Down, "EXE"},
                 {Qt::Key_Down, "EXE"}, {Qt::Key_Up, "DLL"},   {Qt::Key_Up, "COM"},
                 {Qt::Key_Up, "COM"},   {Qt::Key_Down, "DLL"}};
    for (const auto& step : steps) {
      QTest::keyClick(combo->entry(), step.key);
      QCOMPARE(combo->entry()->text(), QString::fromLatin1(step.entry));
    }
    // The entry holds DLL after the last step, so this removes the item the keys chose.
    Click(dialog, 118);
    QCOMPARE(combo->Items(), (QStringList{"COM", "EXE"}));
    // With an empty list the keys leave the entry alone.
    Click(dialog, 119);
    TypeExtension(dialog, "sys");
    QTest::keyClick(combo->entry(), Qt::Key_Down);
    QCOMPARE(combo->entry()->text(), QStringLiteral("sys"));
  }

  void OkRebuildsEveryValue() {
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "CDE");
    // Box 104 adds kRemoveMissing, 122 takes kUseMd5 away and 113 adds kCloseAtEnd. The other bits
    // expected below come from boxes left as they were.
    Control<QCheckBox>(&dialog, 104)->setChecked(true);
    Control<QCheckBox>(&dialog, 122)->setChecked(false);
    Control<QCheckBox>(&dialog, 113)->setChecked(true);
    QVERIFY(!Control<QCheckBox>(&dialog, 127)->isChecked());
    Control<QCheckBox>(&dialog, 127)->setChecked(true);
    Control<QCheckBox>(&dialog, 128)->setChecked(true);
    auto* drives = Control<QListWidget>(&dialog, 101);
    // C is taken out and D put in; E stays selected from the profile, which leaves "DE".
    drives->item(0)->setSelected(false);
    drives->item(1)->setSelected(true);
    TypeExtension(dialog, "sys");
    Click(dialog, 117);
    Control<QLineEdit>(&dialog, 107)->setText("C:\\NEW.LOG");
    Click(dialog, 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Q (not available) is dropped; the bits without a check box are cleared.
    QCOMPARE(profile.ScanDrives, std::string("DE"));
    QCOMPARE(profile.ScanOptions, kRemoveMissing | kCreateReport);
    QCOMPARE(profile.ProgramOptions, kAppendReport | kCloseAtEnd | kRunMinimized);
    QCOMPARE(profile.ExtensionList, (std::vector<std::string>{"DLL", "EXE", "SYS"}));
    QCOMPARE(profile.LogFileName, std::string("C:\\NEW.LOG"));
    QVERIFY(profile.Sha256);
    QVERIFY(profile.PackageCheck);
    QVERIFY(changed);
  }

  void OkWithoutChangesStillMarksTheProfileChanged() {
    Profile profile = SampleProfile();
    // Only bits that have a check box and a drive that is available, so that rebuilding the values
    // can give exactly the old ones.
    profile.ScanOptions = kUseMd5;
    profile.ProgramOptions = kAppendReport;
    profile.ScanDrives = "C";
    const Profile before = profile;
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    Click(dialog, 1);
    // The flag tells that Ok was pressed, not that a value differs.
    QVERIFY(changed);
    QCOMPARE(profile.ScanOptions, before.ScanOptions);
    QCOMPARE(profile.ExtensionList, before.ExtensionList);
    QCOMPARE(profile.LogFileName, before.LogFileName);
  }

  // Texts that are not valid in the host's encoding (a profile written in an old code
  // page) can only be shown approximately; an unchanged one keeps its bytes on "~Ok".
  void OkKeepsTheBytesOfTextsItDidNotChange() {
    Profile profile = SampleProfile();
    // The literal is split because a hex escape takes in every hex digit after it: the "B" would
    // become part of the escape. The "F" in the file name below would too.
    profile.ExtensionList = {"DLL",
                             "\x9a"
                             "BR"};
    profile.LogFileName =
        "C:\\PR\x9a"
        "FUNG.TXT";
    const Profile before = profile;
    bool changed = false;
    {
      EditProfileDialog dialog(profile, changed, "C");
      Click(dialog, 1);
    }
    // Had Ok written back what the widgets show, the byte 0x9a would have come out as something
    // else.
    QCOMPARE(profile.ExtensionList, before.ExtensionList);
    QCOMPARE(profile.LogFileName, before.LogFileName);
    // What the user changes is taken as shown.
    EditProfileDialog dialog(profile, changed, "C");
    auto* file_name = Control<QLineEdit>(&dialog, 107);
    // Edits only the end of the name as shown, so the text now differs from the one the dialog
    // started with and is taken from the entry.
    file_name->setText(file_name->text().replace(QStringLiteral(".TXT"), QStringLiteral(".LOG")));
    TypeExtension(dialog, "com");
    Click(dialog, 117);
    Click(dialog, 1);
    // The rule holds for each extension by itself: adding COM does not make the dialog rewrite the
    // untouched one.
    QCOMPARE(profile.ExtensionList, (std::vector<std::string>{"COM", "DLL",
                                                              "\x9a"
                                                              "BR"}));
    // Only the end is compared, since the character shown for the invalid byte depends on the
    // host's encoding.
    QVERIFY(profile.LogFileName.ends_with("FUNG.LOG"));
  }

  void RemoveAllThenOkEmptiesTheList() {
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "CDE");
    Click(dialog, 119);
    QVERIFY(Control<SimpleComboBox>(&dialog, 116)->Items().isEmpty());
    Control<QListWidget>(&dialog, 101)->clearSelection();
    Click(dialog, 1);
    QVERIFY(profile.ExtensionList.empty());
    // With no drive selected the profile gets an empty string; no drive is filled in as a default.
    QVERIFY(profile.ScanDrives.empty());
  }

  void CancelAndEscapeChangeNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Escape") << true;
  }
  void CancelAndEscapeChangeNothing() {
    QFETCH(bool, escape);
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "CDE");
    // Shown first, so that the check for a hidden dialog at the end says something.
    dialog.show();
    // A list, a check box and an entry are changed before leaving, so a widget that wrote straight
    // into the profile would be caught.
    Click(dialog, 119);
    Control<QCheckBox>(&dialog, 104)->setChecked(true);
    Control<QLineEdit>(&dialog, 107)->setText("X");
    if (escape) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      Click(dialog, 2);
    }
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QVERIFY(!changed);
    const Profile sample = SampleProfile();
    QCOMPARE(profile.ExtensionList, sample.ExtensionList);
    QCOMPARE(profile.ScanOptions, sample.ScanOptions);
    QCOMPARE(profile.ScanDrives, sample.ScanDrives);
    QCOMPARE(profile.LogFileName, sample.LogFileName);
  }

  // Enter in the extension entry adds what it holds (as Add does); the dialog stays
  // open with the text in the entry, and OK afterwards keeps the extension.
  void EnterInTheExtensionEntryAdds() {
    // Key_Return is the main key and Key_Enter the one on the keypad; Qt reports them as different
    // keys.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
      Profile profile = SampleProfile();
      bool changed = false;
      EditProfileDialog dialog(profile, changed, "C");
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      auto* extensions = Control<SimpleComboBox>(&dialog, 116);
      extensions->entry()->setFocus();
      TypeExtension(dialog, "com");
      // A line edit lets Enter through to the dialog, which presses its default button. The entry
      // has to stop the key, or the dialog would close here.
      QTest::keyClick(extensions->entry(), Qt::Key(key));
      QVERIFY(extensions->Items().contains(QStringLiteral("COM")));
      QCOMPARE(extensions->entry()->text(), QStringLiteral("com"));
      QVERIFY(dialog.isVisible());
      QCOMPARE(dialog.result(), 0);
      QVERIFY(!changed);
      Click(dialog, 1);
      QVERIFY(std::find(profile.ExtensionList.begin(), profile.ExtensionList.end(), "COM") !=
              profile.ExtensionList.end());
    }
  }

  // ---- the exclude list ----

  void ExcludeListStartsFromTheProfileInItsOrder() {
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    // Sorted, the pattern that starts with "*" would come first, so this order shows that the list
    // is left as the profile has it.
    QCOMPARE(Excludes(dialog)->Items(), (QStringList{"C:\\var\\log\\*", "*\\__pycache__\\*"}));
    QVERIFY(Excludes(dialog)->entry()->text().isEmpty());
  }

  // Patterns are taken letter for letter, unlike extensions: no trimming, no capitals, no cut and
  // no sorting. Only an empty text and an exact repeat are turned away.
  void AddsTheEnteredPatternAsTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("list");
    const QString log = QStringLiteral("C:\\var\\log\\*");
    const QString py = QStringLiteral("*\\__pycache__\\*");
    // "A:\*" would sort ahead of the "C:" pattern; it has to stay last.
    QTest::newRow("appended, not sorted") << "A:\\*" << QStringList{log, py, "A:\\*"};
    QTest::newRow("case kept") << "c:\\Tmp\\?" << QStringList{log, py, "c:\\Tmp\\?"};
    QTest::newRow("other case is another pattern")
        << "c:\\VAR\\LOG\\*" << QStringList{log, py, "c:\\VAR\\LOG\\*"};
    QTest::newRow("blanks kept") << " x " << QStringList{log, py, " x "};
    QTest::newRow("listed already") << log << QStringList{log, py};
    QTest::newRow("empty") << "" << QStringList{log, py};
  }
  void AddsTheEnteredPatternAsTyped() {
    QFETCH(QString, typed);
    QFETCH(QStringList, list);
    // The button and the Enter key must give the same list. Each pass starts from a new profile
    // and dialog, so the second does not find the first one's pattern.
    for (const bool enter : {false, true}) {
      Profile profile = SampleProfile();
      bool changed = false;
      EditProfileDialog dialog(profile, changed, "C");
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      TypePattern(dialog, typed);
      if (enter) {
        Excludes(dialog)->entry()->setFocus();
        QTest::keyClick(Excludes(dialog)->entry(), Qt::Key_Return);
      } else {
        Click(dialog, 125);
      }
      QCOMPARE(Excludes(dialog)->Items(), list);
      // The entry keeps its text, and Enter does not press "~Ok".
      QCOMPARE(Excludes(dialog)->entry()->text(), typed);
      QVERIFY(dialog.isVisible());
      QCOMPARE(dialog.result(), 0);
      QVERIFY(!changed);
    }
  }

  void EnterOnTheKeypadAddsToo() {
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    TypePattern(dialog, "*.tmp");
    // The keypad's Enter comes with a modifier, so a test for a key without modifiers would miss
    // it.
    QTest::keyClick(Excludes(dialog)->entry(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(Excludes(dialog)->Items().last(), QStringLiteral("*.tmp"));
    QVERIFY(dialog.isVisible());
    // Elsewhere Enter still presses "~Ok".
    Control<QLineEdit>(&dialog, 107)->setFocus();
    QTest::keyClick(Control<QLineEdit>(&dialog, 107), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(profile.ExcludeList.back(), std::string("*.tmp"));
  }

  void RemovesOnlyTheExactPattern() {
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    // Other case, a blank at the end, a shorter text and an empty one: none equals a listed
    // pattern, so both patterns stay each time.
    for (const char* other : {"c:\\var\\log\\*", "C:\\var\\log\\* ", "C:\\var\\log", ""}) {
      TypePattern(dialog, other);
      Click(dialog, 126);
      QCOMPARE(Excludes(dialog)->Items().size(), 2);
    }
    TypePattern(dialog, "C:\\var\\log\\*");
    Click(dialog, 126);
    QCOMPARE(Excludes(dialog)->Items(), (QStringList{"*\\__pycache__\\*"}));
    // A click on an item puts it into the entry, so it can be removed.
    Excludes(dialog)->list()->setCurrentRow(0);
    Click(dialog, 126);
    QVERIFY(Excludes(dialog)->Items().isEmpty());
    QCOMPARE(Excludes(dialog)->entry()->text(), QStringLiteral("*\\__pycache__\\*"));
  }

  void OkSavesTheExcludeListIntoTheProfile() {
    Profile profile = SampleProfile();
    profile.ExcludeList.push_back(
        "C:\\PR\x9a"
        "FUNG\\*");  // not valid in the host's encoding
    // Stands for a number in the profile that could not be read; Ok has to clear such entries, as
    // checked at the end.
    profile.BadValues = {{"ScanOptions", "sixteen"}};
    bool changed = false;
    // The list starts with three patterns. The first is removed, "E:\adjtime" goes to the end and
    // the repeated pattern adds nothing, so three are left, in their old order.
    EditProfileDialog dialog(profile, changed, "C");
    TypePattern(dialog, "C:\\var\\log\\*");
    Click(dialog, 126);
    TypePattern(dialog, "E:\\adjtime");
    Click(dialog, 125);
    TypePattern(dialog, "*\\__pycache__\\*");
    Click(dialog, 125);  // listed already
    Click(dialog, 1);
    // The pattern that is not valid in the host's encoding keeps its bytes although the list
    // around it was changed.
    QCOMPARE(profile.ExcludeList, (std::vector<std::string>{"*\\__pycache__\\*",
                                                            "C:\\PR\x9a"
                                                            "FUNG\\*",
                                                            "E:\\adjtime"}));
    // The numbers are the dialog's own now.
    QVERIFY(profile.BadValues.empty());
    QVERIFY(changed);
  }

  void CancelKeepsTheExcludeList() {
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    TypePattern(dialog, "X");
    Click(dialog, 125);
    Click(dialog, 2);
    // "X" was in the dialog's list only and goes away with the dialog.
    QCOMPARE(profile.ExcludeList, SampleProfile().ExcludeList);
    QVERIFY(!changed);
  }

  // The buttons' mnemonics are their own: Alt and the letter presses each one.
  void ButtonsHaveMnemonicsOfTheirOwn() {
    // Collects the letter after each "~" in the template, as a capital, and fails on the first
    // that comes twice. Texts without a mark, or with nothing behind it, are passed over.
    QSet<QChar> seen;
    for (const ControlTemplate& c : kEditProfileDialog.controls) {
      const QString text = QString::fromLatin1(c.text);
      const qsizetype at = text.indexOf(QLatin1Char('~'));
      if (at < 0 || at + 1 >= text.size()) continue;
      const QChar letter = text.at(at + 1).toUpper();
      QVERIFY2(!seen.contains(letter), qPrintable(text));
      seen.insert(letter);
    }
    for (const char letter : {'A', 'R', 'D', 'M', 'L', 'O', 'C', 'H'})
      QVERIFY2(seen.contains(QLatin1Char(letter)), std::string(1, letter).c_str());
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed, "C");
    dialog.show();
    dialog.activateWindow();
    // Qt delivers mnemonics only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Excludes(dialog)->entry()->setFocus();
    TypePattern(dialog, "*\\core");
    // A mnemonic clicks its button a moment later, as a click would look.
    QTest::keyClick(&dialog, Qt::Key_A, Qt::AltModifier);
    // QTRY_COMPARE runs the event loop and asks again until the delayed click has happened; a
    // plain QCOMPARE would look too early.
    QTRY_COMPARE(Excludes(dialog)->Items().last(), QStringLiteral("*\\core"));
    QTest::keyClick(&dialog, Qt::Key_R, Qt::AltModifier);
    // Add left the pattern in the entry, so Remove finds it and the list is back at the sample's
    // two.
    QTRY_COMPARE(Excludes(dialog)->Items().size(), 2);
    // The extension list's buttons by their own letters.
    auto* extensions = Control<SimpleComboBox>(&dialog, 116);
    const int listed = extensions->Items().size();
    // The entry keeps COM through the next keys: D adds it, M removes it again, and L then empties
    // the list.
    TypeExtension(dialog, "COM");
    QTest::keyClick(&dialog, Qt::Key_D, Qt::AltModifier);
    QTRY_COMPARE(extensions->Items().size(), listed + 1);
    QTest::keyClick(&dialog, Qt::Key_M, Qt::AltModifier);
    QTRY_COMPARE(extensions->Items().size(), listed);
    QTest::keyClick(&dialog, Qt::Key_L, Qt::AltModifier);
    QTRY_COMPARE(extensions->Items().size(), 0);
    QVERIFY(dialog.isVisible());
  }

  void OffersTheDrivesThatAnswer() {
    // Declared before the dialog, so that the temporary drives are in place when the dialog looks
    // for them and outlive it.
    testing::TestEnv env;
    env.AddDrive('E');
    Profile profile = SampleProfile();
    bool changed = false;
    EditProfileDialog dialog(profile, changed);
    // Without a drive argument the dialog finds the drives itself: C comes with TestEnv and E was
    // added. Q is in the profile but has no directory behind it, so it is not offered.
    QCOMPARE(ListTexts(Control<QListWidget>(&dialog, 101)), (QStringList{"[C:]", "[E:]"}));
  }
};

// Supplies main() with a QApplication, which the widgets above need, and runs the private slots as
// tests; a slot ending in _data supplies the rows for the test of the same name.
QTEST_MAIN(EditProfileDialogTest)
#include "edit_profile_dialog_test.moc"
