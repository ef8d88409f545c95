#include "platform/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/pipe.h"
#include "platform/sync.h"

namespace vk {

namespace {

constexpr char kQuitByte = 'Q';

// The handler may only write to the pipe; everything else happens on the thread.
std::atomic<Pipe*> g_signal_pipe{nullptr};

void OnSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  if (Pipe* p = g_signal_pipe.load()) (void)p->Write(&byte, 1);
  errno = saved;
}

}  // namespace

std::shared_mutex& SaveGate() {
  static std::shared_mutex gate;
  return gate;
}

struct StopSignalWatcher::State {
  Pipe pipe;
  Thread thread;
  EventSem quit;
  struct sigaction old_int {};
  struct sigaction old_term {};
};

StopSignalWatcher::StopSignalWatcher(std::function<void()> on_signal, int grace_ms,
                                     std::function<int(int)> exit_status)
    : state_(std::make_unique<State>()) {
  if (!state_->pipe.ok()) return;
  State* s = state_.get();
  // Without its thread nobody would read what the handlers write: the signals keep
  // their old handling then, as without a pipe.
  const bool watching = s->thread.Start(
      [s, grace_ms, on_signal = std::move(on_signal), exit_status = std::move(exit_status)] {
        char c = 0;
        size_t got = 0;
        while (s->pipe.Read(&c, 1, &got) == 0 && got == 1 && c != kQuitByte) {
          if (on_signal) on_signal();
          if (grace_ms >= 0) break;
        }
        if (grace_ms < 0 || got != 1 || c == kQuitByte) return;
        if (s->quit.Wait(grace_ms)) return;
        // Still running: whatever it waits for, it ends now, once no save is under way.
        SaveGate().lock();
        _exit(exit_status ? exit_status(static_cast<unsigned char>(c)) : 128 + c);
      },
      32768);
  if (!watching) return;
  g_signal_pipe.store(&s->pipe);
  struct sigaction sa {};
  sa.sa_handler = &OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &s->old_int);
  sigaction(SIGTERM, &sa, &s->old_term);
}

StopSignalWatcher::~StopSignalWatcher() {
  if (!state_->thread.Joinable()) return;
  sigaction(SIGINT, &state_->old_int, nullptr);
  sigaction(SIGTERM, &state_->old_term, nullptr);
  g_signal_pipe.store(nullptr);
  state_->quit.Post();
  (void)state_->pipe.Write(&kQuitByte, 1);
  state_->thread.Join();
}

}  // namespace vk
