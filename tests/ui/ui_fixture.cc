/*
 * Holds the program's file operations at gates, so that a test can act while a scan is still
 * running. GateEnv waits at a gate and then hands the call to FaultEnv; UiFixture builds it over
 * the temporary drives, starts an Application with scripted answers, and moves the fake clock or
 * handles events for the test. Start points GateEnv at the scan's stop event, and Stop opens the
 * gates before it tears the window down.
 */
#include "tests/ui/ui_fixture.h"

#include <QElapsedTimer>

#include "settings/profile.h"
#include "ui/message_list.h"

namespace vk::ui::testing {

namespace {

// Skipping Pass at an open gate keeps the gate's count to held threads; `until`, when given, is a
// second way out of the wait.
void PassIfClosed(vk::testing::Gate& gate, const EventSem* until = nullptr) {
  if (!gate.IsOpen()) gate.Pass(until);
}

}  // namespace

void GateEnv::OpenGates() {
  opens.Open();
  reads.Open();
  writes.Open();
}

class GateEnv::HeldFile : public ReadableFile {
 public:
  HeldFile(std::unique_ptr<ReadableFile> inner, GateEnv* env)
      : inner_(std::move(inner)), env_(env) {}
  int Read(void* buffer, size_t n, size_t* got) override {
    // The count is per file: the first call sees 0 and goes through, the second sees 1 and waits
    // while `reads` is closed.
    if (reads_++ > 0) PassIfClosed(env_->reads);
    return inner_->Read(buffer, n, got);
  }
  uint64_t Size() const override { return inner_->Size(); }
  uint32_t PackedTime() const override { return inner_->PackedTime(); }
  bool Attributes(FileAttributes* attributes) override { return inner_->Attributes(attributes); }
  int Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<ReadableFile> inner_;
  GateEnv* env_;
  int reads_ = 0;
};

int GateEnv::OpenForRead(std::string_view path, std::unique_ptr<ReadableFile>* file) {
  // "C:\BIN\P0.EXE" has its colon at index 1 and is gated; a path without one there goes straight
  // through.
  if (path.size() < 2 || path[1] != ':') return FaultEnv::OpenForRead(path, file);
  // The flag is read once, as the wait begins, so a test sets it before the scan reaches the gate.
  PassIfClosed(opens, gate_holds_through_stop.load() ? nullptr : stop.load());
  if (int error = FaultEnv::OpenForRead(path, file); error != 0) return error;
  *file = std::make_unique<HeldFile>(std::move(*file), this);
  return 0;
}

int GateEnv::OpenForWrite(std::string_view path, WriteMode mode,
                          std::unique_ptr<WritableFile>* file) {
  // An empty marker would be found in every path, so it has to be ruled out first.
  if (!gated_write_marker.empty() && path.find(gated_write_marker) != std::string_view::npos)
    PassIfClosed(writes);
  return FaultEnv::OpenForWrite(path, mode, file);
}

UiFixture::UiFixture() {
  gate_env_ = std::make_unique<GateEnv>(test_env_.env().Drives(), Home());
  scoped_ = std::make_unique<ScopedEnv>(gate_env_.get());
}

UiFixture::~UiFixture() {
  gate_env_->OpenGates();
  Stop();
}

void UiFixture::Start(std::vector<std::string> arguments, bool real_dialogs) {
  Application::Options options;
  options.arguments = std::move(arguments);
  options.prompter = &prompter_;
  options.frame_extents = frame_extents;
  options.hooks.edit_profile = [this](QWidget*, Profile&, bool*) {
    ++edit_calls;
    return 2;
  };
  options.hooks.about = [](QWidget*) {};
  options.hooks.export_dialog = [this](QWidget*, const Profile&, ExportSettings& settings) {
    return export_answer ? export_answer(settings) : 2;
  };
  options.hooks.check_file = [this](QWidget*, const CheckIo&, const std::string& name) {
    checked_names.push_back(name);
  };
  options.hooks.show_help = [](QWidget*, int) {};
  options.hooks.picture = [](int id) { return GeneratedPicture(id); };
  if (real_dialogs) {
    // Runs after the recording hooks are set, so that the real ones replace them.
    InstallRealDialogHooks(options.hooks);
  }
  app_ = std::make_unique<Application>(std::move(options));
  // The event lives inside the application, so it can be set only now and must be cleared before
  // app_ goes.
  gate_env_->stop = &app_->window()->scan_job().context().stop();
  QObject::connect(app_->window(), &VarkolenWindow::CloseAccepted,
                   [this] { close_accepted = true; });
}

void UiFixture::Stop() {
  // A scan thread still held at a gate would keep DestroyWindow waiting for the scan's end.
  gate_env_->OpenGates();
  if (app_) app_->DestroyWindow();  // its scan and checks end first
  gate_env_->stop = nullptr;
  app_.reset();
}

void UiFixture::QuickTimers() {
  window()->count_timer().setInterval(20);
  window()->animation_timer().setInterval(5);
}

void UiFixture::WriteDriveFile(const std::string& rel, const std::string& contents) {
  vk::testing::WriteFile(Drive() + "/" + rel, contents);
}

void UiFixture::WriteProfile(const std::string& host_path, const Profile& profile) {
  // On failure QVERIFY returns from this helper only; the calling test runs on, already marked as
  // failed.
  QVERIFY(SaveProfile(profile, host_path));
}

bool UiFixture::AdvanceWhenWaiting(int ms) {
  // Advancing before the wait has begun would not count towards it, so the clock moves only once a
  // wait is there to be ended.
  if (!QTest::qWaitFor([&] { return gate_env_->clock.WaitEndsWithin(ms); },
                       vk::testing::kEventBoundMs))
    return false;
  gate_env_->clock.Advance(ms);
  return true;
}

bool UiFixture::AdvanceIfWaiting(int ms) {
  if (!gate_env_->clock.WaitEndsWithin(ms)) return false;
  gate_env_->clock.Advance(ms);
  return true;
}

bool UiFixture::WaitForScanEnd(int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  // No window counts as ended. The scan's last lines may still be on their way to the lists
  // afterwards, so tests poll for them.
  while (window() && window()->scan_running()) {
    if (timer.elapsed() > timeout_ms) return false;
    QTest::qWait(10);
  }
  return true;
}

std::vector<std::string> UiFixture::Lines(const MessageList* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->LineBytes(i));
  return out;
}

}  // namespace vk::ui::testing
