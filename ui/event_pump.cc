#include "ui/event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>

#include "platform/sync.h"

namespace vk::ui {

void PumpUntil(const std::function<bool()>& done, int poll_ms) {
  if (done()) return;
  if (!QCoreApplication::instance()) {
    while (!done()) SleepMs(poll_ms);
    return;
  }
  QEventLoop loop;
  QTimer timer;
  timer.setInterval(poll_ms);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  timer.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // A quit of the program ends every event loop at once, and new ones return at once
  // until the main loop has gone; the worker still needs its events handled.
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!done()) SleepMs(1);
  }
}

void RunPumping(const std::function<void()>& work) {
  std::atomic<bool> finished{false};
  Thread helper;
  if (!helper.Start(
          [&] {
            work();
            finished.store(true, std::memory_order_release);
          },
          64 * 1024)) {
    work();
    return;
  }
  PumpUntil([&] { return finished.load(std::memory_order_acquire); }, 2);
  helper.Join();
}

}  // namespace vk::ui
