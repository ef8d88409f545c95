// The main window: the frame with menu 11000 and the client with the two message
// lists, the commands of the menu, the two scan timers, the scan-finished and
// export-finished messages and the close rules.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QMargins>
#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "platform/window_poster.h"
#include "scanner/scan.h"
#include "scanner/scan_job.h"
#include "settings/profile.h"
#include "ui/dialog_hooks.h"

class QAction;
class QLabel;

namespace vk {
class VarkolenIni;
}

namespace vk::ui {

class ClientWidget;
class MessageList;
class Prompter;

// The program's own posted messages (WM_USER + 1000 and WM_USER + 1001).
inline const QEvent::Type kScanFinishedEvent = static_cast<QEvent::Type>(QEvent::User + 1000);
inline const QEvent::Type kExportFinishedEvent = static_cast<QEvent::Type>(QEvent::User + 1001);

class ExportFinishedEvent : public QEvent {
 public:
  explicit ExportFinishedEvent(int result) : QEvent(kExportFinishedEvent), result_(result) {}
  int result() const { return result_; }

 private:
  int result_;
};

// Workers post to the window through this object, which outlives the window: once the
// window is gone, posts are dropped.
class WindowPosterProxy : public WindowPoster {
 public:
  void SetTarget(QObject* target);
  void PostScanFinished() override;
  void PostExportFinished(int result) override;

 private:
  Mutex mutex_;
  QObject* target_ GUARDED_BY(mutex_) = nullptr;
};

// The texts loaded once at start, each at most 79 characters: ids 1, 19, 20, 2, 3, 12,
// 13, 15 and 16.
struct PreloadedTexts {
  static constexpr std::array<int, 9> kIds = {1, 19, 20, 2, 3, 12, 13, 15, 16};
  std::array<std::string, 9> texts;
  void Load();
  const std::string& Text(int id) const;
};

inline constexpr size_t kWorkerStack = 32768;
inline constexpr int kCountTimerMs = 500;
inline constexpr int kAnimationTimerMs = 100;
inline constexpr int kAnimationFrames = 20;
inline constexpr int kFirstFramePicture = 2000;
// After the window is shown, its frame's extents are looked for every 50 ms for 3 s.
inline constexpr int kFrameCheckMs = 50;
inline constexpr int kFrameChecks = 60;

class VarkolenWindow : public QMainWindow {
  Q_OBJECT

 signals:
  // A close was accepted: the message loop ends and the shutdown follows.
  void CloseAccepted();

 public:
  struct Context {
    std::string program_directory;  // host path ending in "/"
    Prompter* prompter = nullptr;
    DialogHooks hooks;
    VarkolenIni* ini = nullptr;
    WindowPosterProxy* poster = nullptr;
    // The program's channels and checksum reader, which outlive the window.
    Channels* channels = nullptr;
    ChecksumReader* reader = nullptr;
    // The window manager's frame around the window (title bar, borders); empty: as Qt
    // knows it once the window is shown.
    std::function<QMargins(const QWidget&)> frame_extents;
  };

  VarkolenWindow(Context context, Profile profile);
  ~VarkolenWindow() override;

  // ---- start-up (called by the application) ----
  // Loads the start profile: DEFAULT.PRF without arguments, else the first argument,
  // then applies the start options. Returns whether the window should be shown.
  bool LoadStartProfile(const std::vector<std::string>& arguments);
  // Stores the list fonts and, unless started minimized, the frame position.
  void SaveWindowSettings();
  // Program end with a scan still running (the close rules were not asked): stop it and
  // wait for it.
  void StopScanAndWait();

  // ---- commands and state ----
  // Runs the command of a menu item id (the menu's actions call this too).
  void Command(int id);
  QAction* MenuAction(int id) const;

  Profile& profile() { return profile_; }
  const std::string& profile_name() const { return profile_name_; }
  bool profile_changed() const { return profile_changed_; }
  void set_profile_changed(bool changed) { profile_changed_ = changed; }
  bool scan_running() const { return scan_running_; }
  bool started_minimized() const { return started_minimized_; }
  int animation_frame() const { return animation_frame_; }
  const ScanSettings& scan_snapshot() const { return scan_job_.settings(); }
  ScanJob& scan_job() { return scan_job_; }
  const PreloadedTexts& texts() const { return texts_; }

  ClientWidget* client() const { return client_; }
  MessageList* warnings() const;
  MessageList* information() const;
  QLabel* status() const;
  QTimer& count_timer() { return count_timer_; }
  QTimer& animation_timer() { return animation_timer_; }

  // The line action of a list (double-click or Enter on a line).
  void LineAction(int list_id);
  // The file name a line names: words cut from its end until an existing plain file
  // remains; nothing when the line does not begin with a drive path or never names one.
  static std::optional<std::string> FileNamedByLine(std::string text);

  // The picture of an animation frame (loaded once, kept).
  QPixmap FramePicture(int index);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildMenu();
  void SetUp();
  QMargins FrameExtents() const;
  // Moves the window so that its whole frame, title bar included, is on a screen.
  void FitFrameOntoScreen();
  void SetTitleFromName();
  void SetItemEnabled(int id, bool enabled);
  void UpdateLiveCreateReport();
  void StartCheck(const std::string& name);

  void Open();
  void Save();
  void SaveAs();
  void MakeDefault();
  void Edit();
  void StartScan();
  void StopScan();
  void CheckFile();
  void Export();
  void Exit();
  void ProductInformation();
  void ExtendedHelp();

  void OnCountTimer();
  void OnAnimationTimer();
  // Another scan holds the drive this one waits for: the status field says so.
  bool ShowWaiting();
  // The share (0..100) of a large file read so far, once it has been read for a second.
  std::optional<int> LargeFileShare();
  void OnScanFinished();
  // A stop was asked for a running scan: the status field says so until the scan ends.
  void ShowStopping();
  void OnExportFinished(int result);
  // The close rules; true when the program may close.
  bool CloseRules();

  Context context_;
  Profile profile_;
  std::string profile_name_;
  bool profile_changed_ = false;
  bool scan_running_ = false;
  bool stop_pending_ = false;  // the timers leave the status field alone
  bool started_minimized_ = false;
  bool closing_ = false;       // the close rules are waiting for the scan
  bool closed_ = false;        // a close was accepted
  bool destroying_ = false;    // late worker messages find no window to act on
  bool frame_fitted_ = false;  // placed with the frame's real extents
  QTimer frame_timer_;         // looks for the extents after the window is shown
  int frame_checks_ = 0;
  PreloadedTexts texts_;

  ClientWidget* client_ = nullptr;
  std::map<int, QAction*> actions_;
  QTimer count_timer_;
  QTimer animation_timer_;
  int animation_frame_ = 0;
  uint32_t progress_serial_ = 0;  // the large file last seen being read
  int progress_ticks_ = 0;        // count-timer ticks since it was first seen
  bool share_shown_ = false;      // the status field shows a large file's share
  std::array<QPixmap, kAnimationFrames> frames_;
  QIcon program_icon_;

  // Its waiting steps run beside an event loop, so the relays keep draining.
  ScanJob scan_job_;
  Thread export_thread_;
  size_t export_entries_ = 0;  // written by the export thread before it posts
  std::atomic<bool> export_done_{true};
};

}  // namespace vk::ui
