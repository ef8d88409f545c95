// The client's five children placed by the layout rules on every resize, and the
// minimized state with its hidden children.
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>

#include "tests/ui/ui_fixture.h"
#include "ui/client_widget.h"
#include "ui/message_list.h"

using vk::ui::testing::UiFixture;

class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void ChildrenFollowTheRulesAfterResizes() {
    UiFixture f;
    f.Start();
    vk::ui::ClientWidget* client = f.window()->client();
    // Even and odd heights, and a client too small for its lists.
    const QSize sizes[] = {{800, 600}, {641, 481}, {300, 201}, {1200, 900}, {60, 70}};
    const int bar = f.window()->menuBar()->sizeHint().height();
    for (QSize size : sizes) {
      f.window()->resize(size.width(), size.height() + bar);
      QCoreApplication::processEvents();
      const int w = client->width(), h = client->height();
      // y counts from the bottom in the rules: widget y = h - (y + height).
      const int wh = std::max(h / 2 - 40, 0), ih = std::max(h / 2 - 30, 0);
      const QRect warn(10, h - (h / 2 + 10 + wh), std::max(w - 20, 0), wh);
      const QRect info(10, h - (10 + ih), std::max(w - 20, 0), ih);
      QCOMPARE(f.window()->warnings()->geometry(), warn);
      QCOMPARE(f.window()->information()->geometry(), info);
      // The fields sit 2 pixels above their lists, 20 high.
      const int half = std::max((info.width() - 20) / 2, 0);
      QCOMPARE(client->warnings_title()->geometry(),
               QRect(10, warn.y() - 22, std::max(warn.width() - 20, 0), 20));
      QCOMPARE(client->information_title()->geometry(), QRect(10, info.y() - 22, half, 20));
      QCOMPARE(client->status()->geometry(),
               QRect((info.width() - 20) / 2 + 10, info.y() - 22, half, 20));
    }
    // At 800 x 600 the numbers of the rules: warnings list top 30, information top 320.
    f.window()->resize(800, 600 + bar);
    QCoreApplication::processEvents();
    QCOMPARE(client->size(), QSize(800, 600));
    QCOMPARE(f.window()->warnings()->geometry(), QRect(10, 30, 780, 260));
    QCOMPARE(f.window()->information()->geometry(), QRect(10, 320, 780, 270));
    QCOMPARE(client->status()->geometry(), QRect(390, 298, 380, 20));
  }

  void FieldsAndListsCarryTheirTextsAndColours() {
    UiFixture f;
    f.Start();
    vk::ui::ClientWidget* client = f.window()->client();
    QCOMPARE(client->warnings_title()->text(), QStringLiteral("Warning Messages"));
    QCOMPARE(client->information_title()->text(), QStringLiteral("Information"));
    QVERIFY(client->status()->text().isEmpty());
    QVERIFY(client->status()->alignment() & Qt::AlignRight);
    for (QLabel* field : {client->warnings_title(), client->information_title(), client->status()})
      QCOMPARE(field->palette().color(QPalette::Window), QColor(204, 204, 204));
    QCOMPARE(client->warnings_title()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(f.window()->warnings()->palette().color(QPalette::Text), QColor(255, 0, 0));
    QVERIFY(f.window()->information()->palette().color(QPalette::Text) != QColor(255, 0, 0));
    QCOMPARE(f.window()->warnings()->objectName(), QStringLiteral("50"));
    QCOMPARE(f.window()->information()->objectName(), QStringLiteral("51"));
    // Red is for the warning lines, not for the list's scroll bar arrows.
    QScrollBar* red_bar = f.window()->warnings()->horizontalScrollBar();
    QScrollBar* plain_bar = f.window()->information()->horizontalScrollBar();
    QCOMPARE(red_bar->size(), plain_bar->size());
    QCOMPARE(red_bar->grab().toImage(), plain_bar->grab().toImage());
    // The client paints pale gray where no child covers it.
    QImage image = client->grab().toImage();
    QCOMPARE(QColor(image.pixel(2, 2)), QColor(204, 204, 204));
  }

  // Windows without an owner (help, Information dialogs, notices) carry the program's
  // icon too, not the window system's blank one.
  void WindowsWithoutAnOwnerShowTheProgramIcon() {
    UiFixture f;
    f.Start();
    QWidget help(nullptr, Qt::Window);
    QVERIFY(!help.windowIcon().isNull());
    QCOMPARE(help.windowIcon().pixmap(32).toImage(), f.window()->windowIcon().pixmap(32).toImage());
  }

  void MinimizedHidesTheChildrenAndRestoreShowsThem() {
    UiFixture f;
    f.Start();
    vk::ui::ClientWidget* client = f.window()->client();
    f.window()->showMinimized();
    QCoreApplication::processEvents();
    QVERIFY(client->minimized());
    QVERIFY(f.window()->warnings()->isHidden());
    QVERIFY(client->status()->isHidden());
    f.window()->showNormal();
    QCoreApplication::processEvents();
    QVERIFY(!client->minimized());
    QVERIFY(!f.window()->warnings()->isHidden());
    QVERIFY(!client->information_title()->isHidden());
  }
};

QTEST_MAIN(LayoutTest)
#include "ui_layout_test.moc"
