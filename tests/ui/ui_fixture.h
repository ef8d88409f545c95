// A windowed program under test: a temporary drive C and program directory, scripted
// questions and file dialogs, recording dialog hooks, and an Env that can hold back or
// slow down the reading of files on drive C so a scan stays running while a test acts.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"
#include "ui/application.h"
#include "ui/prompter.h"

namespace vk {
struct ExportSettings;
}

namespace vk::ui::testing {

// The tests' FaultEnv with the real clock of the day, in which opens of files on drive
// letters wait while the `opens` gate is closed (until a stop is requested, unless
// gate_holds_through_stop), reads of them wait after their first buffer while `reads`
// is closed (a large file read slowly), and writes of paths that contain
// gated_write_marker wait while `writes` is closed. A gate counts only the threads it
// held. Other files are not touched.
class GateEnv : public vk::testing::FaultEnv {
 public:
  GateEnv(DriveMap drives, std::string home) : FaultEnv(std::move(drives), std::move(home)) {
    real_clock = true;
  }

  vk::testing::Gate opens;
  std::atomic<bool> gate_holds_through_stop{false};
  vk::testing::Gate reads;
  vk::testing::Gate writes;
  std::string gated_write_marker;  // set before the writes begin
  // Opens every gate.
  void OpenGates();
  // The running window's scan stop, which opens the `opens` gate too; null without a
  // window.
  std::atomic<const EventSem*> stop{nullptr};

  int OpenForRead(std::string_view path, std::unique_ptr<ReadableFile>* file) override;
  int OpenForWrite(std::string_view path, WriteMode mode,
                   std::unique_ptr<WritableFile>* file) override;

 private:
  class HeldFile;
};

class UiFixture {
 public:
  UiFixture();
  ~UiFixture();

  // Starts the program with these arguments; with real_dialogs the dialogs library's
  // hooks replace the recording ones.
  void Start(std::vector<std::string> arguments = {}, bool real_dialogs = false);
  // Shuts the program down (window settings stored, relays ended).
  void Stop();
  // The window's timers tick every few milliseconds instead of every 100 and 500 ms:
  // a test that waits for ticks does not wait long for them.
  void QuickTimers();

  VarkolenWindow* window() const { return app_ ? app_->window() : nullptr; }
  Application* app() const { return app_.get(); }
  ScriptedPrompter& prompter() { return prompter_; }
  GateEnv& env() { return *gate_env_; }

  // Host paths.
  std::string Home() const { return test_env_.Home() + "/"; }
  std::string Drive() const { return test_env_.DriveRoot('C'); }
  // Writes a file on drive C (relative path with "/").
  void WriteDriveFile(const std::string& rel, const std::string& contents);
  // Writes DEFAULT.PRF (or another profile) from a profile.
  void WriteProfile(const std::string& host_path, const Profile& profile);

  // With the Env's fake clock: waits (handling events) until a wait on it ends within
  // ms, then advances the clock by ms. False when none came.
  [[nodiscard]] bool AdvanceWhenWaiting(int ms);
  // Advances the fake clock by ms when a wait on it ends within ms now; false otherwise.
  bool AdvanceIfWaiting(int ms);
  // Waits (handling events) until the running scan has finished.
  bool WaitForScanEnd(int timeout_ms = 20000);
  // Lines of a list, as text.
  static std::vector<std::string> Lines(const MessageList* list);

  std::vector<std::string> checked_names;  // names given to the single-file check
  int edit_calls = 0;
  // Answer of the Export dialog; 2 (cancel) when not set.
  std::function<int(ExportSettings&)> export_answer;
  bool close_accepted = false;
  // The window manager's frame around the main window that the program is told.
  std::function<QMargins(const QWidget&)> frame_extents;

 private:
  vk::testing::TestEnv test_env_;
  std::unique_ptr<GateEnv> gate_env_;
  std::unique_ptr<ScopedEnv> scoped_;
  ScriptedPrompter prompter_;
  std::unique_ptr<Application> app_;
};

}  // namespace vk::ui::testing
