// About: the box sized to its picture and centred, and the version line.
#include "ui/dialogs/about_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "md5/md5.h"
#include "ui/dialogs/dialog_builder.h"

using namespace vk;
using namespace vk::ui;

namespace {

// Builds About dialogs and reads the result back from their widgets, found by control id. A test
// puts a text into version_text, hands CountingVersion() to the dialog as its source of the
// library version, and compares the line shown. version_text and version_calls outlive each test,
// so a test sets the ones it relies on before it builds a dialog.
int version_calls = 0;
std::string version_text;
// The pointer returned is good only until version_text changes, so the tests assign the text
// before they build the dialog.
const char* CountingVersion() {
  ++version_calls;
  return version_text.c_str();
}

}  // namespace

class AboutDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void SizesItselfToThePictureAndCentres() {
    QPixmap picture(411, 258);
    picture.fill(Qt::blue);
    version_text = "libmd";
    AboutDialog dialog(nullptr, picture, &CountingVersion);
    // 20 pixels wider and 60 higher than the picture: 411 + 20 and 258 + 60.
    QCOMPARE(dialog.size(), QSize(431, 318));
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(dialog.x(), desktop.left() + (desktop.width() - 431) / 2);
    const int from_bottom = (desktop.height() - 318) / 2;
    // An odd spare pixel goes above the box: on a screen 1001 high, 683 / 2 leaves 341 below and
    // 342 above.
    QCOMPARE(dialog.y() + 318 + from_bottom, desktop.top() + desktop.height());

    // The picture at its natural size, the version field 4 pixels inside the right edge.
    auto* shown = Control<QLabel>(&dialog, 201);
    QCOMPARE(shown->size(), QSize(411, 258));
    QVERIFY(shown->y() >= 0);
    auto* version = Control<QLabel>(&dialog, 202);
    QCOMPARE(version->x() + version->width(), 431 - 4);
    QCOMPARE(version->text(), QStringLiteral("Version 1.2, libmd"));
    // Button and version line stay at the bottom as the template drew them, below the picture.
    auto* ok = Control<QPushButton>(&dialog, 1);
    QVERIFY(ok->geometry().top() >= shown->geometry().bottom());
    QVERIFY(ok->geometry().bottom() < 318);
    QCOMPARE(dialog.palette().color(QPalette::Window), QColor(Qt::white));
  }

  void TheVersionLineIsCutAt199Characters_data() {
    QTest::addColumn<int>("library_length");
    QTest::addColumn<int>("line_length");
    // "Version 1.2, " takes 13 characters, so 186 more make exactly 199, and 187 would make 200.
    QTest::newRow("fits") << 186 << 199;
    QTest::newRow("one too many") << 187 << 199;
    QTest::newRow("long") << 400 << 199;
    QTest::newRow("empty") << 0 << 13;
  }
  void TheVersionLineIsCutAt199Characters() {
    QFETCH(int, library_length);
    QFETCH(int, line_length);
    version_text = std::string(size_t(library_length), 'x');
    const std::string line = AboutVersionLine(version_text);
    QCOMPARE(int(line.size()), line_length);
    QVERIFY(line.starts_with("Version 1.2, "));
    AboutDialog dialog(nullptr, QPixmap(20, 20), &CountingVersion);
    QCOMPARE(Control<QLabel>(&dialog, 202)->text().size(), line_length);
  }

  // A version text kept from the first dialog would leave the count at 1 and show "first" again.
  void AsksTheLibraryAgainEachTime() {
    version_calls = 0;
    version_text = "first";
    { AboutDialog dialog(nullptr, QPixmap(20, 20), &CountingVersion); }
    version_text = "second";
    AboutDialog dialog(nullptr, QPixmap(20, 20), &CountingVersion);
    QCOMPARE(version_calls, 2);
    QCOMPARE(Control<QLabel>(&dialog, 202)->text(), QStringLiteral("Version 1.2, second"));
  }

  void ShowsTheRealLibraryTextAndPicture() {
    AboutDialog dialog;
    // The expected line passes through AboutVersionLine() too, so the test holds for whatever
    // version the library reports.
    QCOMPARE(Control<QLabel>(&dialog, 202)->text(),
             QString::fromStdString(AboutVersionLine(MD5VERSION())));
    QCOMPARE(dialog.size(), QSize(431, 318));
  }

  void OkAndEscapeClose() {
    AboutDialog dialog(nullptr, QPixmap(20, 20), &CountingVersion);
    dialog.show();
    Control<QPushButton>(&dialog, 1)->click();
    QVERIFY(!dialog.isVisible());
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
  }
};

QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
