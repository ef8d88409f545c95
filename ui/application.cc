#include "ui/application.h"

#include <cstdio>
#include <cstdlib>

#include "database/drive_locks.h"
#include "engine/reader.h"
#include "platform/env.h"
#include "scanner/channels.h"
#include "scanner/check/single_file_check.h"
#include "scanner/failure_output.h"
#include "scanner/scan.h"
#include "settings/ini/varkolen_ini.h"
#include "settings/national.h"
#include "settings/profile.h"
#include "ui/client_widget.h"
#include "ui/font_text.h"
#include "ui/message_list.h"
#include "ui/prompter.h"

namespace vk::ui {

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

void Application::BeforeWindowSystem() {
  InfoDialogTable::Process().Clear();
  ReadNationalSettings();
}

Application::Application(Options options) : options_(std::move(options)) {
  InstallFontSubstitutes();
  program_directory_ = Env::Get().ProgramDirectory();
  if (!options_.prompter) {
    auto prompter = std::make_unique<WidgetPrompter>();
    prompter->SetStartDirectory(QString::fromLocal8Bit(program_directory_.c_str()));
    own_prompter_ = std::move(prompter);
    options_.prompter = own_prompter_.get();
  }
  ini_ = std::make_unique<VarkolenIni>(program_directory_);

  // The drive locks exist before any thread that uses them; the channels and the reader
  // are members, made before the window and its threads.
  (void)DriveLock('A');

  information_relay_ = std::make_unique<ListRelay>(channels_.Information(), information_sink_);
  warnings_relay_ = std::make_unique<ListRelay>(channels_.Warnings(), warnings_sink_);
  if (!information_relay_->Start() || !warnings_relay_->Start()) {
    // Nobody would empty the channels, and the first scan would block once a pipe is
    // full: the program can not run.
    std::fprintf(stderr, "varkolen: the message relays could not be started.\n");
    std::_Exit(EXIT_FAILURE);
  }

  VarkolenWindow::Context context;
  context.program_directory = program_directory_;
  context.prompter = options_.prompter;
  context.hooks = options_.hooks;
  context.ini = ini_.get();
  context.poster = &poster_;
  context.channels = &channels_;
  context.reader = &reader_;
  context.frame_extents = options_.frame_extents;
  window_ = std::make_unique<VarkolenWindow>(std::move(context), DefaultProfile());
  information_sink_.SetList(window_->information());
  warnings_sink_.SetList(window_->warnings());

  if (window_->LoadStartProfile(options_.arguments))
    window_->show();
  else
    window_->showMinimized();
}

void Application::DestroyWindow() {
  if (!window_) return;
  window_->SaveWindowSettings();
  window_.reset();
}

Application::~Application() {
  DestroyWindow();
  if (options_.hooks.finish_checks) options_.hooks.finish_checks();
  // The end bytes go in without the channel locks: every other writer has ended.
  information_relay_->End();
  warnings_relay_->End();
  // A scan of a closed program has been waited for with its window. The reader's buffer
  // keeper is ended with the reader itself: waiting here for it to time out would only
  // hold the closed program for seconds.
  // A drive whose database another thread still works on is given up only after that use.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const MutexGuard wait_for_use(DriveLock(letter));
  }
  ini_.reset();
}

}  // namespace vk::ui
