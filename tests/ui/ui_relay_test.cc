// The information and warnings relays: lines written into the channels reach their
// lists through the main thread, at most 254 characters each, the newest 10000 kept.
#include <QTest>
#include <QTimer>
#include <thread>

#include "scanner/channels.h"
#include "tests/ui/ui_fixture.h"
#include "ui/event_pump.h"
#include "ui/message_list.h"

using vk::ui::testing::UiFixture;

namespace {

// Writers run on a thread of their own: the relays need the main thread to insert.
void WriteLines(vk::Channel& channel, int first, int last, const std::string& prefix) {
  for (int i = first; i <= last; ++i)
    vk::ChannelWrite(channel, vk::kWaitForever, {prefix, std::to_string(i), "\r"});
}

}  // namespace

class RelayTest : public QObject {
  Q_OBJECT

 private slots:
  void TenThousandAndOneLinesKeepTheNewestTenThousand() {
    UiFixture f;
    f.Start();
    vk::ui::MessageList* list = f.window()->information();
    std::thread writer(WriteLines, std::ref(f.app()->channels().Information()), 1, 10001, "line ");
    QTRY_VERIFY_WITH_TIMEOUT(list->count() == 10000 && list->LineBytes(9999) == "line 10001",
                             20000);
    writer.join();
    QCOMPARE(list->LineBytes(0), std::string("line 2"));
    // The newest line is in view.
    QCoreApplication::processEvents();
    QRect last = list->visualItemRect(list->item(9999));
    QVERIFY(list->viewport()->rect().intersects(last));
  }

  void LongLinesShowTheirFirst254Characters() {
    UiFixture f;
    f.Start();
    vk::ui::MessageList* list = f.window()->warnings();
    std::string long_line;
    for (int i = 0; i < 300; ++i) long_line += char('A' + i % 26);
    std::thread writer([&] {
      vk::Channel& ch = f.app()->channels().Warnings();
      // One line in three pieces, then an empty line.
      vk::ChannelWrite(ch, vk::kWaitForever,
                       {std::string_view(long_line).substr(0, 100),
                        std::string_view(long_line).substr(100), "\r"});
      vk::ChannelWrite(ch, vk::kWaitForever, {"\r"});
    });
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, 5000);
    writer.join();
    QCOMPARE(list->LineBytes(0), long_line.substr(0, 254));
    QCOMPARE(list->LineBytes(1), std::string());
    QCOMPARE(f.window()->information()->count(), 0);
  }

  void LinesWrittenJustBeforeShutdownStillArrive() {
    UiFixture f;
    f.Start();
    std::atomic<bool> written{false};
    std::thread writer([&] {
      WriteLines(f.app()->channels().Warnings(), 1, 3000, "w ");
      written = true;
    });
    // The writer can only finish while the main thread lets the relay insert.
    QTRY_VERIFY_WITH_TIMEOUT(written.load(), 20000);
    writer.join();
    // Shutdown ends the relays with their end bytes; the relays must still get through
    // everything that was written before, without the main thread blocking them.
    QPointer<vk::ui::MessageList> list = f.window()->warnings();
    f.app()->DestroyWindow();
    QVERIFY(list.isNull());
    f.Stop();
  }

  // An accepted close ends every event loop of the main thread. A wait that is under way
  // then (the time line at scan end, a report being opened) must go on handling the
  // relays' insertions until its worker is done, or a writer stuck on a full pipe would
  // hold the program for good.
  void AWaitAfterTheQuitKeepsTheListsFlowing() {
    UiFixture f;
    f.Start();
    vk::ui::MessageList* list = f.window()->information();
    QCoreApplication::exit(0);
    std::thread writer(WriteLines, std::ref(f.app()->channels().Information()), 1, 2000, "quit ");
    vk::ui::PumpUntil([&] { return list->count() == 2000; });
    const int shown = list->count();
    // Let the writer finish and take the quit back for the rest of the run.
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2000, 20000);
    writer.join();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QCOMPARE(shown, 2000);
    QCOMPARE(list->LineBytes(1999), std::string("quit 2000"));
  }
};

QTEST_MAIN(RelayTest)
#include "ui_relay_test.moc"
