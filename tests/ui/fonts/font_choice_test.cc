// The faces the program chooses on machines whose fonts differ from this one's: a fresh
// Debian with only a few fonts, and one whose "monospace" is not fixed-pitch to Qt (as
// with the Noto fonts). Runs on one of the font machines of tests/ui/fonts/CMakeLists.txt,
// named by VARKOLEN_FONT_MACHINE.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include "ui/font_text.h"

namespace {

QString Machine() { return qEnvironmentVariable("VARKOLEN_FONT_MACHINE"); }

// The font dialog would list the start's family and style.
bool Listed(const QFont& start) {
  return QFontDatabase::families().contains(start.family()) &&
         QFontDatabase::styles(start.family()).contains(QFontDatabase::styleString(start));
}

// Every character drawn as wide as the others: the digits and letters of a digest, and
// the narrowest and widest letters of a proportional face.
bool DrawsFixedPitch(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QLatin1Char('0'));
  for (QChar c : QStringLiteral("0123456789ABCDEFabcdefiWl.:"))
    if (metrics.horizontalAdvance(c) != width) return false;
  return width > 0;
}

// The font of the Information dialog's fields, as it asks for it.
QFont FieldRequest() {
  QFont font = *vk::ui::FontFromText("10.System Monospaced");
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

}  // namespace

class FontChoiceTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(Machine() == "few_fonts" || Machine() == "unmarked_mono",
             "run on a font machine: VARKOLEN_FONT_MACHINE names it");
    // The machine holds its own fonts only (and the generic names that Qt lists).
    QStringList families = QFontDatabase::families();
    for (const char* generic : {"Monospace", "Sans Serif", "Serif"}) families.removeAll(generic);
    families.sort();
    if (Machine() == "few_fonts")
      QCOMPARE(families, (QStringList{"DejaVu Sans", "DejaVu Sans Mono"}));
    else
      QCOMPARE(families, (QStringList{"DejaVu Sans", "DejaVu Sans Mono", "Varkolen Test Fixed"}));
  }

  // The machine as it is, before the program's choice: on unmarked_mono the host's
  // monospace font is not fixed-pitch, so falling back to it does not help.
  void TheHostsMonospaceFontIsAsTheMachineHasIt() {
    const QFont host = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QCOMPARE(QFontInfo(host).family(), QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(QFontInfo(host).fixedPitch(), Machine() == "few_fonts");
  }

  // The digits of a digest are drawn in a fixed-pitch face, with and without the
  // program's substitutes installed, at the size asked for.
  void TheFieldFontIsFixedPitch() {
    for (bool substitutes : {false, true}) {
      if (substitutes) vk::ui::InstallFontSubstitutes();
      const QFont font = vk::ui::FixedPitchFont(FieldRequest());
      const QFontInfo drawn(font);
      QVERIFY(drawn.fixedPitch());
      QVERIFY(DrawsFixedPitch(font));
      QCOMPARE(drawn.family(), Machine() == "few_fonts" ? QStringLiteral("DejaVu Sans Mono")
                                                        : QStringLiteral("Varkolen Test Fixed"));
      QCOMPARE(font.pointSize(), 10);
      QVERIFY(!drawn.bold());
    }
    // A font that is drawn fixed-pitch already is kept as it is.
    const QFont mono(QStringLiteral("DejaVu Sans Mono"), 12);
    if (Machine() == "few_fonts") QCOMPARE(vk::ui::FixedPitchFont(mono), mono);
    // Bold stays bold in the face chosen.
    QFont bold = FieldRequest();
    bold.setBold(true);
    QVERIFY(QFontInfo(vk::ui::FixedPitchFont(bold)).fixedPitch());
    QVERIFY(vk::ui::FixedPitchFont(bold).bold());
  }

  // The font dialog starts at a style the face has: a missing italic gives way to the
  // face's upright style of the same weight, so bold stays bold.
  void AMissingStyleFallsBackToTheNearestOfTheFamily() {
    vk::ui::InstallFontSubstitutes();
    struct Case {
      const char* text;
      const char* family;
      const char* style;
      const char* stored;  // the font text of the start: what OK without a change keeps
    } cases[] = {
        {"12.DejaVu Sans Bold Italic", "DejaVu Sans", "Bold", "12.DejaVu Sans Bold"},
        {"11.DejaVu Sans Italic", "DejaVu Sans", "Book", "11.DejaVu Sans"},
        {"9.WarpSans Bold", "DejaVu Sans", "Bold", "9.DejaVu Sans Bold"},
        {"8.Helv Bold Italic", "DejaVu Sans", "Bold", "8.DejaVu Sans Bold"},
        {"10.DejaVu Sans", "DejaVu Sans", "Book", "10.DejaVu Sans"},
        {"10.DejaVu Sans Mono Bold", "DejaVu Sans Mono", "Bold", "10.DejaVu Sans Mono Bold"},
    };
    for (const Case& c : cases) {
      // unmarked_mono has DejaVu Sans Mono in Book only.
      if (Machine() == "unmarked_mono" && QByteArray(c.family) == "DejaVu Sans Mono") continue;
      const QFont original = *vk::ui::FontFromText(c.text);
      const QFont start = vk::ui::FontDialogStart(original);
      QVERIFY2(Listed(start), c.text);
      QCOMPARE(start.family(), QString::fromLatin1(c.family));
      QCOMPARE(QFontDatabase::styleString(start), QString::fromLatin1(c.style));
      QCOMPARE(start.pointSize(), original.pointSize());
      QCOMPARE(start.bold(), original.bold());
      QCOMPARE(QFontDatabase::bold(start.family(), QFontDatabase::styleString(start)),
               original.bold());
      QVERIFY(!start.italic());  // the machine has no italic face
      QCOMPARE(vk::ui::FontText(start), std::string(c.stored));
    }
  }
};

QTEST_MAIN(FontChoiceTest)
#include "font_choice_test.moc"
