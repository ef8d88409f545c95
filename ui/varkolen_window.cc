#include "ui/varkolen_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QScreen>

#include "engine/reader.h"
#include "export/export.h"
#include "platform/case_map.h"
#include "platform/file_exists.h"
#include "resources/menu/menu_11000.h"
#include "resources/strings/strings.h"
#include "scanner/check/single_file_check.h"
#include "scanner/failure_output.h"
#include "scanner/scan_lines.h"
#include "settings/ini/varkolen_ini.h"
#include "ui/client_widget.h"
#include "ui/event_pump.h"
#include "ui/font_text.h"
#include "ui/message_list.h"
#include "ui/prompter.h"
#include "ui/window_placement.h"

namespace vk::ui {

namespace {

constexpr const char* kDefaultProfileName = "DEFAULT.PRF";
// Question and notice texts are read into a 200-byte buffer.
constexpr size_t kBoxTextLimit = 199;

std::string BoxText(int id) { return LoadText(id).substr(0, kBoxTextLimit); }

// A loaded profile whose numbers are not numbers: the user learns which key and text,
// one line each, before anything runs with them.
void TellBadValues(Prompter& prompter, QWidget* owner, const Profile& profile) {
  if (profile.BadValues.empty()) return;
  std::string text;
  for (const ProfileBadValue& bad : profile.BadValues) {
    if (!text.empty()) text += '\n';
    text += ProfileBadValueText(bad);
  }
  prompter.Notify(owner, kTextProfileBadValue, text, BoxIcon::kWarning);
}

// "~Open..." -> "&Open..." (a literal "&" doubled).
QString MenuText(const char* text) {
  QString out;
  for (const char* p = text; *p; ++p) {
    if (*p == '~')
      out += '&';
    else if (*p == '&')
      out += QStringLiteral("&&");
    else
      out += QChar::fromLatin1(*p);
  }
  return out;
}

// The desktop's keys for the frequent commands; the menus show them beside the items.
QKeySequence Accelerator(int id) {
  switch (id) {
    case menu::kOpen:
      return QKeySequence(Qt::CTRL | Qt::Key_O);
    case menu::kSave:
      return QKeySequence(Qt::CTRL | Qt::Key_S);
    case menu::kStartScan:
      return QKeySequence(Qt::Key_F5);
    case menu::kExit:
      return QKeySequence(Qt::CTRL | Qt::Key_Q);
    default:
      return {};
  }
}

QString FromBytes(const std::string& s) {
  return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

// Items after a separator in the menu bar go to its right end.
class MenuBarStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_DrawMenuBarSeparator) return 1;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

QRect Desktop() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// The areas of the screens that windows may use, the primary screen's first.
QList<QRect> AvailableAreas() {
  QList<QRect> areas;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) areas.push_back(primary->availableGeometry());
  for (QScreen* screen : QGuiApplication::screens())
    if (screen != primary) areas.push_back(screen->availableGeometry());
  return areas;
}

}  // namespace

// ---- poster ----

void WindowPosterProxy::SetTarget(QObject* target) {
  const MutexLock lock(mutex_);
  target_ = target;
}

void WindowPosterProxy::PostScanFinished() {
  const MutexLock lock(mutex_);
  if (target_) QCoreApplication::postEvent(target_, new QEvent(kScanFinishedEvent));
}

void WindowPosterProxy::PostExportFinished(int result) {
  const MutexLock lock(mutex_);
  if (target_) QCoreApplication::postEvent(target_, new ExportFinishedEvent(result));
}

// ---- texts ----

void PreloadedTexts::Load() {
  for (size_t i = 0; i < kIds.size(); ++i) texts[i] = LoadText(kIds[i]).substr(0, 79);
}

const std::string& PreloadedTexts::Text(int id) const {
  for (size_t i = 0; i < kIds.size(); ++i)
    if (kIds[i] == id) return texts[i];
  static const std::string empty;
  return empty;
}

// ---- construction ----

VarkolenWindow::VarkolenWindow(Context context, Profile profile)
    : context_(std::move(context)),
      profile_(std::move(profile)),
      scan_job_(*context_.channels, *context_.reader, RunPumping) {
  setObjectName(QStringLiteral("VarkolenWindow"));
  setWindowTitle(QStringLiteral("Varkolen"));
  count_timer_.setInterval(kCountTimerMs);
  animation_timer_.setInterval(kAnimationTimerMs);
  connect(&count_timer_, &QTimer::timeout, this, &VarkolenWindow::OnCountTimer);
  connect(&animation_timer_, &QTimer::timeout, this, &VarkolenWindow::OnAnimationTimer);
  frame_timer_.setInterval(kFrameCheckMs);
  connect(&frame_timer_, &QTimer::timeout, this, [this] {
    if (!FrameExtents().isNull()) {
      frame_fitted_ = true;
      FitFrameOntoScreen();
    }
    // Without a frame (no window manager, or one that does not tell) nothing is moved.
    if (frame_fitted_ || ++frame_checks_ >= kFrameChecks) frame_timer_.stop();
  });
  BuildMenu();
  SetUp();
  texts_.Load();
  if (context_.poster) context_.poster->SetTarget(this);
}

VarkolenWindow::~VarkolenWindow() {
  destroying_ = true;
  if (context_.poster) context_.poster->SetTarget(nullptr);
  StopScanAndWait();
  // An export still running finishes its file before the program goes.
  if (export_thread_.Joinable()) {
    PumpUntil([this] { return export_done_.load(std::memory_order_acquire); });
    export_thread_.Join();
  }
}

void VarkolenWindow::BuildMenu() {
  QMenuBar* bar = menuBar();
  // Made after the bar, so it is deleted after it too.
  auto* style = new MenuBarStyle();
  style->setParent(this);
  bar->setStyle(style);
  QMenu* current = nullptr;
  for (const menu::MenuItem& item : menu::kMainMenu) {
    switch (item.kind) {
      case menu::ItemKind::kSubmenu: {
        // The Help submenu sits at the right end of the same bar, so the keyboard
        // reaches it like the others and a desktop's global menu shows it too.
        if (item.right_end) bar->addSeparator();
        current = bar->addMenu(MenuText(item.text));
        current->setObjectName(QString::number(item.id));
        current->menuAction()->setObjectName(QString::number(item.id));
        actions_[item.id] = current->menuAction();
        break;
      }
      case menu::ItemKind::kSeparator:
        if (current) current->addSeparator();
        break;
      case menu::ItemKind::kCommand:
      case menu::ItemKind::kHelpItem: {
        if (!current) break;
        QAction* action = current->addAction(MenuText(item.text));
        const int id = item.id;
        if (item.kind == menu::ItemKind::kHelpItem) {
          action->setObjectName(QStringLiteral("help"));
          connect(action, &QAction::triggered, this, [this] { ExtendedHelp(); });
        } else {
          action->setObjectName(QString::number(id));
          if (const QKeySequence keys = Accelerator(id); !keys.isEmpty()) action->setShortcut(keys);
          actions_[id] = action;
          connect(action, &QAction::triggered, this, [this, id] { Command(id); });
        }
        break;
      }
    }
  }
}

void VarkolenWindow::SetUp() {
  // Default placement: a sixth of the desktop in from the left, a fifth up from the
  // bottom, four sixths wide and three fifths high. Positions count from the bottom.
  const QRect desk = Desktop();
  const int sw = desk.width();
  const int sh = desk.height();
  int x = sw / 6, y = sh / 5, w = sw * 4 / 6, h = sh * 3 / 5;
  bool stored = false;
  bool maximized = false;
  if (context_.ini) {
    if (auto pos = context_.ini->QueryWinPos(); pos && pos->width > 0 && pos->height > 0) {
      x = pos->x;
      y = pos->y;
      w = pos->width;
      h = pos->height;
      stored = true;
      maximized = (pos->flags & kSwpMaximize) != 0;
    }
  }
  QRect frame(desk.x() + x, desk.y() + sh - (y + h), w, h);
  // Stored on other screens or a larger one, it might come up with its title bar
  // beyond the edge, where it can not be moved. The frame's extents are known once it
  // is shown; it is placed again then.
  if (stored) frame = FitOntoScreens(frame, AvailableAreas(), FrameExtents());
  setGeometry(frame);

  client_ = new ClientWidget(context_.prompter, this);
  setCentralWidget(client_);
  client_->SetFramePicture([this] { return FramePicture(animation_frame_); });
  if (auto font = FontFromText(kWindowFontText)) client_->setFont(*font);
  connect(warnings(), &MessageList::LineActivated, this, &VarkolenWindow::LineAction);
  connect(information(), &MessageList::LineActivated, this, &VarkolenWindow::LineAction);

  if (context_.ini) {
    if (auto v = context_.ini->QueryFont(kErrorBoxFontKey)) warnings()->ApplyStoredFontValue(*v);
    if (auto v = context_.ini->QueryFont(kInfoBoxFontKey)) information()->ApplyStoredFontValue(*v);
  }
  program_icon_ = QIcon(FramePicture(0));
  setWindowIcon(program_icon_);
  // The help window, the Information dialogs and the notices have no owner window to
  // take an icon from; they show the program's.
  QGuiApplication::setWindowIcon(program_icon_);
  // The stored place is the normal one; the maximized frame lies in front of it. (The
  // state change reaches the client, so it comes last.)
  if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

QMargins VarkolenWindow::FrameExtents() const {
  if (context_.frame_extents) return context_.frame_extents(*this);
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                  outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

void VarkolenWindow::FitFrameOntoScreen() {
  if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const QRect fitted = FitOntoScreens(geometry(), AvailableAreas(), FrameExtents());
  if (fitted != geometry()) setGeometry(fitted);
}

MessageList* VarkolenWindow::warnings() const { return client_->warnings(); }
MessageList* VarkolenWindow::information() const { return client_->information(); }
QLabel* VarkolenWindow::status() const { return client_->status(); }

QAction* VarkolenWindow::MenuAction(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void VarkolenWindow::SetItemEnabled(int id, bool enabled) {
  if (QAction* a = MenuAction(id)) a->setEnabled(enabled);
}

void VarkolenWindow::SetTitleFromName() {
  setWindowTitle(profile_name_.empty() ? QStringLiteral("Varkolen")
                                       : QStringLiteral("Varkolen - ") + FromBytes(profile_name_));
}

void VarkolenWindow::UpdateLiveCreateReport() {
  scan_job_.context().SetLiveCreateReport((profile_.ScanOptions & kCreateReport) != 0);
}

QPixmap VarkolenWindow::FramePicture(int index) {
  index %= kAnimationFrames;
  QPixmap& frame = frames_[static_cast<size_t>(index)];
  if (frame.isNull()) {
    if (context_.hooks.picture) frame = context_.hooks.picture(kFirstFramePicture + index);
    if (frame.isNull()) frame = GeneratedPicture(kFirstFramePicture + index);
  }
  return frame;
}

// ---- start-up and shutdown ----

bool VarkolenWindow::LoadStartProfile(const std::vector<std::string>& arguments) {
  bool loaded = false;
  if (arguments.empty()) {
    const std::string path = context_.program_directory + kDefaultProfileName;
    if (NamedFileExists(path)) loaded = LoadProfile(profile_, path);
  } else if (LoadProfile(profile_, arguments.front())) {
    // The name keeps its case: it is also the file that Save writes.
    profile_name_ = arguments.front().substr(0, 255);
    SetTitleFromName();
    loaded = true;
  }
  TellBadValues(*context_.prompter, this, profile_);
  UpdateLiveCreateReport();
  if (loaded) {
    if (profile_.ProgramOptions & kExecuteAtLoad)
      QMetaObject::invokeMethod(
          this, [this] { Command(menu::kStartScan); }, Qt::QueuedConnection);
    started_minimized_ = (profile_.ProgramOptions & kRunMinimized) != 0;
    if (started_minimized_) setWindowState(windowState() | Qt::WindowMinimized);
  }
  return !started_minimized_;
}

void VarkolenWindow::SaveWindowSettings() {
  if (!context_.ini) return;
  context_.ini->StoreFont(kErrorBoxFontKey, warnings()->StoredFontValue());
  context_.ini->StoreFont(kInfoBoxFontKey, information()->StoredFontValue());
  if (!started_minimized_) {
    const QRect desk = Desktop();
    // Maximized or minimized, the place to come back to is the normal one.
    const QRect g = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    WinPos pos;
    pos.flags = kSwpSize | kSwpMove;
    if (isMaximized()) pos.flags |= kSwpMaximize;
    if (isMinimized()) pos.flags |= kSwpMinimize;
    pos.x = g.x() - desk.x();
    pos.y = desk.height() - (g.y() - desk.y() + g.height());
    pos.width = g.width();
    pos.height = g.height();
    context_.ini->StoreWinPos(pos);
  }
  // The window's place and fonts are a convenience kept at program end; a settings
  // file that can not be written costs the next start its place, not a box now.
  (void)context_.ini->Sync();
}

void VarkolenWindow::StopScanAndWait() {
  if (!scan_job_.Running()) return;
  scan_job_.RequestStop();
  PumpUntil([this] { return scan_job_.ThreadEnded(); });
  // The scan-finished message may have been handled meanwhile and finished the job;
  // then there is nothing left to close.
  scan_job_.WaitAndCloseReport();
}

// ---- commands ----

void VarkolenWindow::Command(int id) {
  // A disabled item gives no command.
  if (QAction* a = MenuAction(id); a && !a->isEnabled()) return;
  switch (id) {
    case menu::kOpen:
      Open();
      break;
    case menu::kSave:
      Save();
      break;
    case menu::kSaveAs:
      SaveAs();
      break;
    case menu::kMakeDefault:
      MakeDefault();
      break;
    case menu::kEdit:
      Edit();
      break;
    case menu::kStartScan:
      StartScan();
      break;
    case menu::kStopScan:
      StopScan();
      break;
    case menu::kFile:
      CheckFile();
      break;
    case menu::kExport:
      Export();
      break;
    case menu::kExit:
      Exit();
      break;
    case menu::kProductInformation:
      ProductInformation();
      break;
    default:
      break;
  }
}

void VarkolenWindow::Open() {
  if (profile_changed_ &&
      context_.prompter->Ask(this, kTextUnsavedProfile, BoxText(kTextUnsavedProfile),
                             BoxIcon::kWarning) == Answer::kNo)
    return;
  auto chosen = context_.prompter->ChooseFile(this, FileDialogStyle::kOpen, "*.PRF");
  if (!chosen) return;
  profile_name_ = chosen->substr(0, 255);
  if (LoadProfile(profile_, profile_name_)) {
    SetTitleFromName();
    profile_changed_ = false;
  }
  TellBadValues(*context_.prompter, this, profile_);
  UpdateLiveCreateReport();
}

void VarkolenWindow::Save() {
  if (profile_name_.empty()) {
    QMetaObject::invokeMethod(
        this, [this] { Command(menu::kSaveAs); }, Qt::QueuedConnection);
    return;
  }
  if (SaveProfile(profile_, profile_name_)) profile_changed_ = false;
}

void VarkolenWindow::SaveAs() {
  auto chosen = context_.prompter->ChooseFile(this, FileDialogStyle::kSaveAs, "*.PRF");
  if (!chosen) return;
  // A chosen path keeps its case on this host.
  const std::string name = chosen->substr(0, 255);
  // Asked about the file that Save writes, so NIGHT never replaces NIGHT.PRF unasked.
  if (NamedFileExists(ReplaceExtension(name, kProfileExtension)) &&
      context_.prompter->Ask(this, kTextReplaceFile, BoxText(kTextReplaceFile),
                             BoxIcon::kWarning) != Answer::kYes)
    return;
  if (SaveProfile(profile_, name)) {
    profile_changed_ = false;
    profile_name_ = name;
    SetTitleFromName();
  }
}

void VarkolenWindow::MakeDefault() {
  if (context_.prompter->Ask(this, kTextOverwriteDefault, BoxText(kTextOverwriteDefault),
                             BoxIcon::kQuestion) != Answer::kYes)
    return;
  if (SaveProfile(profile_, context_.program_directory + kDefaultProfileName))
    profile_changed_ = false;
}

void VarkolenWindow::Edit() {
  if (context_.hooks.edit_profile) context_.hooks.edit_profile(this, profile_, &profile_changed_);
  UpdateLiveCreateReport();
}

void VarkolenWindow::StartScan() {
  SetItemEnabled(menu::kStartScan, false);
  warnings()->clear();
  information()->clear();
  scan_running_ = true;
  stop_pending_ = false;
  share_shown_ = false;
  progress_serial_ = 0;
  const bool started = scan_job_.Start(profile_, *context_.poster);
  count_timer_.start();
  animation_timer_.start();
  // No thread: the scan ends at once, as an empty one would.
  if (!started) QCoreApplication::postEvent(this, new QEvent(kScanFinishedEvent));
}

void VarkolenWindow::StopScan() {
  scan_job_.RequestStop();
  if (scan_running_) ShowStopping();
}

void VarkolenWindow::ShowStopping() {
  stop_pending_ = true;
  status()->setText(FromBytes(LoadText(kTextStopping)));
  // A close waits for the scan right after this: the text must be on the screen first.
  status()->repaint();
}

void VarkolenWindow::StartCheck(const std::string& name) {
  if (context_.hooks.check_file)
    context_.hooks.check_file(this, CheckIo{*context_.reader, *context_.channels}, name);
}

void VarkolenWindow::CheckFile() {
  auto chosen = context_.prompter->ChooseFile(this, FileDialogStyle::kOpen, "*");
  if (chosen) StartCheck(*chosen);
}

void VarkolenWindow::Export() {
  auto chosen = context_.prompter->ChooseFile(this, FileDialogStyle::kSaveAs, "");
  if (!chosen) return;
  ExportSettings& settings = ProcessExportSettings();
  settings.ExportFileName = chosen->substr(0, 255);
  if (!context_.hooks.export_dialog || context_.hooks.export_dialog(this, profile_, settings) != 1)
    return;
  SetItemEnabled(menu::kExport, false);
  if (settings.ExportAllDrives) settings.ExportDrives = AvailableDrives();

  if (export_thread_.Joinable()) {
    PumpUntil([this] { return export_done_.load(std::memory_order_acquire); });
    export_thread_.Join();
  }
  export_done_.store(false, std::memory_order_release);
  WindowPoster* poster = context_.poster;
  if (!export_thread_.Start(
          [this, &settings, poster] {
            ExportThread(settings, *poster, &export_entries_);
            export_done_.store(true, std::memory_order_release);
          },
          kWorkerStack)) {
    export_done_.store(true, std::memory_order_release);
    QCoreApplication::postEvent(this, new ExportFinishedEvent(-1));
  }
}

void VarkolenWindow::Exit() {
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

void VarkolenWindow::ProductInformation() {
  if (context_.hooks.about) context_.hooks.about(this);
}

void VarkolenWindow::ExtendedHelp() {
  if (context_.hooks.show_help) context_.hooks.show_help(this, menu::kExtendedHelpPanel);
}

// ---- line action ----

std::optional<std::string> VarkolenWindow::FileNamedByLine(std::string text) {
  if (text.size() > 254) text.resize(254);
  if (text.size() < 2 || text[1] != ':') return std::nullopt;
  // Message words follow the name; cut them one at a time so names with spaces survive.
  while (!text.empty() && !NamedFileExists(text)) {
    size_t space = text.rfind(' ');
    if (space == std::string::npos) break;
    text.resize(space);
  }
  if (text.empty() || !NamedFileExists(text)) return std::nullopt;
  return text;
}

void VarkolenWindow::LineAction(int list_id) {
  MessageList* list = list_id == kWarningsListId ? warnings() : information();
  auto line = list->SelectedLine();
  if (!line) return;
  if (auto name = FileNamedByLine(*line)) StartCheck(*name);
}

// ---- timers ----

void VarkolenWindow::OnCountTimer() {
  if (stop_pending_) return;
  if (ShowWaiting()) return;
  const int32_t files = scan_job_.counters().FilesThisScan.load(std::memory_order_relaxed);
  const std::optional<int> share = LargeFileShare();
  share_shown_ = share.has_value();
  if (isMinimized() || (files == 0 && !share)) return;
  QString text = FromBytes(CountText(files));
  if (share) text += QString::fromUtf8(LoadText(kTextFileShare).c_str()).arg(*share);
  status()->setText(text);
}

std::optional<int> VarkolenWindow::LargeFileShare() {
  // A file read for a second or more (two ticks of the count timer after it was first
  // seen) shows how far it has come; the reader publishes that as it goes.
  const ReadProgress::Snapshot now = context_.reader->Progress().Read();
  if (now.serial != progress_serial_) {
    progress_serial_ = now.serial;
    progress_ticks_ = 0;
    return std::nullopt;
  }
  if (now.serial == 0 || now.size == 0 || ++progress_ticks_ < 2) return std::nullopt;
  return static_cast<int>(std::min<uint64_t>(100, now.done * 100 / now.size));
}

bool VarkolenWindow::ShowWaiting() {
  if (scan_job_.context().DriveWaitedFor() == 0) return false;
  if (!isMinimized()) status()->setText(FromBytes(LoadText(kTextWaiting)));
  return true;
}

void VarkolenWindow::OnAnimationTimer() {
  animation_frame_ = (animation_frame_ + 1) % kAnimationFrames;
  if (isMinimized()) {
    client_->update();
    setWindowIcon(QIcon(FramePicture(animation_frame_)));
    return;
  }
  if (stop_pending_ || ShowWaiting() || share_shown_) return;
  if (scan_job_.counters().FilesThisScan.load(std::memory_order_relaxed) == 0)
    status()->setText(QString(QChar::fromLatin1(SpinnerChar(animation_frame_))));
}

// ---- messages ----

bool VarkolenWindow::event(QEvent* e) {
  // The window manager tells the frame's extents some time after it has framed the
  // window, and the client may not move meanwhile: they are looked for a while after
  // the window is shown, and the window is placed once more when they are known.
  if (e->type() == QEvent::Show && !frame_fitted_) {
    frame_checks_ = 0;
    frame_timer_.start();
  }
  if (destroying_ && (e->type() == kScanFinishedEvent || e->type() == kExportFinishedEvent))
    return true;
  if (e->type() == kScanFinishedEvent) {
    OnScanFinished();
    return true;
  }
  if (e->type() == kExportFinishedEvent) {
    OnExportFinished(static_cast<ExportFinishedEvent*>(e)->result());
    return true;
  }
  return QMainWindow::event(e);
}

void VarkolenWindow::OnScanFinished() {
  scan_running_ = false;
  stop_pending_ = false;
  share_shown_ = false;
  count_timer_.stop();
  animation_timer_.stop();
  SetItemEnabled(menu::kStartScan, true);
  // The count timer runs twice a second and would leave an older count (or the
  // spinner of an empty scan) behind: the field ends with the final count.
  status()->setText(
      FromBytes(CountText(scan_job_.counters().FilesThisScan.load(std::memory_order_relaxed))));
  // The message is the thread's last act: it ends at once.
  PumpUntil([this] { return scan_job_.ThreadEnded(); });
  scan_job_.Finish();
  if (isMinimized()) setWindowIcon(QIcon(FramePicture(animation_frame_)));
  if ((scan_job_.settings().program_options & kCloseAtEnd) && !closing_) close();
}

void VarkolenWindow::OnExportFinished(int result) {
  SetItemEnabled(menu::kExport, true);
  if (export_thread_.Joinable()) {
    PumpUntil([this] { return export_done_.load(std::memory_order_acquire); });
    export_thread_.Join();
  }
  const int id = result == 0 ? kTextExportDone : kTextExportFailed;
  std::string text = BoxText(id);
  if (result == 0) {
    // Which file, and how much went into it: an export that selected nothing is a
    // success too, and worth seeing as such.
    const ExportSettings& settings = ProcessExportSettings();
    std::string file = settings.ExportFileName;
    if (settings.ExportFormat == kExportDbase && file.find('.') == std::string::npos)
      file += ".DBF";
    // The count goes in first: a file name may hold "%2" itself.
    std::string entries = LoadText(kTextExportEntries);
    if (size_t at = entries.find("%2"); at != std::string::npos)
      entries.replace(at, 2, std::to_string(export_entries_));
    if (size_t at = entries.find("%1"); at != std::string::npos) entries.replace(at, 2, file);
    text += "\n" + entries;
  }
  context_.prompter->Notify(this, id, text, BoxIcon::kInformation);
}

// ---- closing ----

bool VarkolenWindow::CloseRules() {
  if (profile_changed_ &&
      context_.prompter->Ask(this, kTextUnsavedProfile, BoxText(kTextUnsavedProfile),
                             BoxIcon::kWarning) == Answer::kNo)
    return false;
  if (scan_running_) {
    if (context_.prompter->Ask(this, kTextCloseDuringScan, BoxText(kTextCloseDuringScan),
                               BoxIcon::kWarning) != Answer::kYes)
      return false;
    closing_ = true;
    ShowStopping();
    StopScanAndWait();
    closing_ = false;
  }
  return true;
}

void VarkolenWindow::closeEvent(QCloseEvent* e) {
  if (closed_) {
    e->accept();
    return;
  }
  if (closing_ || !CloseRules()) {
    e->ignore();
    return;
  }
  closed_ = true;
  e->accept();
  emit CloseAccepted();
}

void VarkolenWindow::changeEvent(QEvent* e) {
  if (e->type() == QEvent::WindowStateChange) {
    const bool minimized = isMinimized();
    client_->SetMinimized(minimized);
    if (minimized)
      setWindowIcon(QIcon(FramePicture(animation_frame_)));
    else
      setWindowIcon(program_icon_);
  }
  QMainWindow::changeEvent(e);
}

}  // namespace vk::ui
