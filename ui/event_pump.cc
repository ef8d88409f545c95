#include "ui/event_pump.h"

#include <atomic>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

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
