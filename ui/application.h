// The application object: the shared objects, the two relay threads, the settings
// file and the main window, created in start-up order and released in shutdown order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/reader.h"
#include "scanner/channels.h"
#include "ui/dialog_hooks.h"
#include "ui/relay.h"
#include "ui/varkolen_window.h"

namespace vk {
class VarkolenIni;
}

namespace vk::ui {

class Prompter;

class Application {
 public:
  struct Options {
    std::vector<std::string> arguments;  // the program's arguments (the first is a profile)
    Prompter* prompter = nullptr;        // null: real message boxes and file dialogs
    DialogHooks hooks = PlaceholderDialogHooks();
    // The window manager's frame around the main window; empty: Qt's own knowledge.
    std::function<QMargins(const QWidget&)> frame_extents;
  };

  // Start-up before the window system exists: the table of open Information dialogs,
  // the national settings and the read buffer size.
  static void BeforeWindowSystem();

  // Start-up once the window system exists, up to the shown (or minimized) window.
  explicit Application(Options options);
  // Shutdown: window settings saved and the window destroyed, the relays ended, the
  // settings file closed.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  VarkolenWindow* window() const { return window_.get(); }
  VarkolenIni* ini() const { return ini_.get(); }
  const std::string& program_directory() const { return program_directory_; }
  Channels& channels() { return channels_; }
  ChecksumReader& reader() { return reader_; }

  // Ends the window now (as the message loop's end would): settings stored, window gone.
  void DestroyWindow();

 private:
  Options options_;
  std::unique_ptr<Prompter> own_prompter_;
  std::string program_directory_;
  std::unique_ptr<VarkolenIni> ini_;
  WindowPosterProxy poster_;
  // Made before the relays, the window and their threads; ended after all of them.
  Channels channels_;
  ChecksumReader reader_;
  ListSink information_sink_;
  ListSink warnings_sink_;
  std::unique_ptr<ListRelay> information_relay_;
  std::unique_ptr<ListRelay> warnings_relay_;
  std::unique_ptr<VarkolenWindow> window_;
};

// True when a window system can be reached: DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM is set.
bool DisplayAvailable();
inline constexpr const char* kNoDisplayMessage =
    "varkolen: needs a display (DISPLAY or WAYLAND_DISPLAY is not set); "
    "`varkolen-cli scan` runs scans without one.";

}  // namespace vk::ui
