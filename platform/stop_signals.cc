#include "platform/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/pipe.h"
#include "platform/sync.h"

namespace vk {

namespace {

constexpr char kSignalByte = 'S';
constexpr char kQuitByte = 'Q';

// The handler may only write to the pipe; everything else happens on the thread.
std::atomic<Pipe*> g_signal_pipe{nullptr};

void OnSignal(int) {
  const int saved = errno;
  if (Pipe* p = g_signal_pipe.load()) (void)p->Write(&kSignalByte, 1);
  errno = saved;
}

}  // namespace

struct StopSignalWatcher::State {
  Pipe pipe;
  Thread thread;
  struct sigaction old_int {};
  struct sigaction old_term {};
};

StopSignalWatcher::StopSignalWatcher(std::function<void()> on_signal)
    : state_(std::make_unique<State>()) {
  if (!state_->pipe.ok()) return;
  State* s = state_.get();
  s->thread.Start(
      [s, on_signal = std::move(on_signal)] {
        char c;
        size_t got;
        while (s->pipe.Read(&c, 1, &got) == 0 && got == 1 && c != kQuitByte) on_signal();
      },
      32768);
  g_signal_pipe.store(&s->pipe);
  struct sigaction sa {};
  sa.sa_handler = &OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &s->old_int);
  sigaction(SIGTERM, &sa, &s->old_term);
}

StopSignalWatcher::~StopSignalWatcher() {
  if (!state_->pipe.ok()) return;
  sigaction(SIGINT, &state_->old_int, nullptr);
  sigaction(SIGTERM, &state_->old_term, nullptr);
  g_signal_pipe.store(nullptr);
  (void)state_->pipe.Write(&kQuitByte, 1);
  state_->thread.Join();
}

}  // namespace vk
