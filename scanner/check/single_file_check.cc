#include "scanner/check/single_file_check.h"

#include <cstdio>

#include "database/drive_database.h"
#include "database/file_entry.h"
#include "engine/crc32.h"
#include "engine/sha256.h"
#include "platform/case_map.h"
#include "platform/characters.h"
#include "platform/env.h"
#include "platform/file_guard.h"
#include "platform/sync.h"
#include "resources/strings/strings.h"
#include "scanner/failure_output.h"
#include "scanner/scan_lines.h"
#include "settings/national.h"

namespace vk {

namespace {

// A check reads the attributes, and the SHA-256 where one was saved to compare with.
ReadExtras CheckExtras(const FileEntry& entry) {
  const EntryAttributes* saved = entry.SavedAttributes();
  return ReadExtras{.attributes = true, .sha256 = saved && saved->has_sha256};
}

constexpr size_t kShortTail = 34;
constexpr int kPriorityRaise = 4;
constexpr std::string_view kBytes = " Bytes";

ResolvedName Refused(NameStatus status, std::string message) {
  ResolvedName r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

// The components after "X:" of a drive-form name: "." and empty ones dropped, ".."
// refused (it would leave the file the name seems to denote). False for "..".
bool CleanComponents(std::string_view rest, std::string* out) {
  out->clear();
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find('\\', pos);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(pos, end - pos);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      *out += '\\';
      out->append(part);
    }
    pos = end + 1;
  }
  if (out->empty()) *out = "\\";
  return true;
}

std::string WithBytes(std::string text) {
  if (!text.empty()) text += kBytes;
  return text;
}

}  // namespace

// ---- names ----

std::string GuardName(std::string_view argument) {
  std::string name(kGuardPrefix);
  name.append(argument.substr(0, kMaxGuardNameLength - std::min(kMaxGuardNameLength, name.size())));
  // The 13th character: the colon after the drive letter of a drive-form argument.
  if (const size_t colon = kGuardPrefix.size() + 1; name.size() > colon) name[colon] = '\\';
  return name;
}

std::string ShortenedName(std::string_view display_name) {
  // Lengths and positions count characters: a name with umlauts is not shortened early,
  // and the tail always begins with a whole character.
  const size_t length = CharacterCount(display_name);
  if (length < kShortenedNameLength) return std::string(display_name);
  const size_t from = CharacterPrefix(display_name, length - kShortTail);
  size_t tail = display_name.find('\\', from);
  if (tail == std::string_view::npos) tail = from;
  std::string shown(display_name.substr(0, CharacterPrefix(display_name, 3)));
  shown += "...";
  shown.append(display_name.substr(tail));
  return shown;
}

ResolvedName ResolveCheckName(std::string_view input) {
  if (input.empty()) return Refused(NameStatus::kEmpty, "No file name was given.");
  const std::string shown = ShownName(input);
  const DriveMap& drives = Env::Get().Drives();
  std::string drive_form;
  const bool lettered =
      input.size() >= 2 && input[1] == ':' &&
      ((input[0] >= 'A' && input[0] <= 'Z') || (input[0] >= 'a' && input[0] <= 'z'));
  if (lettered) {
    // Taken as it is: a "/" in it stands for a host "\" of a component.
    drive_form = input;
    drive_form[0] = FixedUpperCase(input[0]);
    if (!drives.Has(drive_form[0])) {
      return Refused(NameStatus::kNotOnDrive, shown + " is on no drive: drive " +
                                                  drive_form.substr(0, 2) + " is not mapped.");
    }
    if (drive_form.size() < 3 || drive_form[2] != '\\') {
      return Refused(NameStatus::kNotOnDrive, shown + " is not a full name; it must begin with " +
                                                  drive_form.substr(0, 2) + "\\.");
    }
  } else {
    // A host path, byte for byte; a "\" in a component goes to the drive form as "/".
    auto converted = drives.ToDriveForm(input);
    if (!converted) return Refused(NameStatus::kNotOnDrive, shown + " is on no drive.");
    drive_form = std::move(*converted);
  }
  std::string rest;
  if (!CleanComponents(std::string_view(drive_form).substr(2), &rest)) {
    return Refused(NameStatus::kCannotCarry,
                   shown + " holds a \"..\" component and can not be checked.");
  }
  ResolvedName r;
  // A name is never cut and then read: one longer than a database name is refused.
  r.name = drive_form.substr(0, 2) + rest;
  if (r.name.size() > kMaxNameLength) return Refused(NameStatus::kTooLong, TooLongLine(r.name));
  r.status = NameStatus::kOk;
  return r;
}

// ---- the view ----

std::array<InfoField, 9> InfoFields(const CheckView& v) {
  return {{
      {kInfoFileNameField, "File Name:", false, &v.file_name, false},
      {kInfoSavedSizeField, "Size:", true, &v.saved_size, v.size_red},
      {kInfoSavedDateField, "Date:", true, &v.saved_date, v.date_red},
      {kInfoSavedCrcField, "CRC32 Checksum:", true, &v.saved_crc, v.crc_red},
      {kInfoSavedMd5Field, "MD5 Checksum:", true, &v.saved_md5, v.md5_red},
      {kInfoCurrentSizeField, "Size:", false, &v.current_size, v.size_red},
      {kInfoCurrentDateField, "Date:", false, &v.current_date, v.date_red},
      {kInfoCurrentCrcField, "CRC32 Checksum:", false, &v.current_crc, v.crc_red},
      {kInfoCurrentMd5Field, "MD5 Checksum:", false, &v.current_md5, v.md5_red},
  }};
}

CheckView BuildCheckView(FileEntry& entry) {
  CheckView v;
  v.display_name = entry.Name();
  v.file_name = ShortenedName(ShownName(entry.Name()));
  auto pair = [](std::string current, std::string saved, std::string* current_out,
                 std::string* saved_out) {
    *current_out = std::move(current);
    *saved_out = std::move(saved);
    return !saved_out->empty() && *saved_out != *current_out;
  };
  // The current texts and the comparison flags read a file that could not be read
  // again at every query, each attempt with its own warning line. What they give then
  // is fixed (empty texts, every flag "same"), so an unreadable file is read once.
  v.readable = entry.CurrentValid();
  const bool readable = v.readable;
  v.crc_red = pair(readable ? entry.CurrentCrcText() : "", entry.SavedCrcText(), &v.current_crc,
                   &v.saved_crc);
  v.md5_red = pair(readable ? entry.CurrentMd5Text() : "", entry.SavedMd5Text(), &v.current_md5,
                   &v.saved_md5);
  v.date_red = pair(readable ? ValuesDateText(entry.Current()) : "", ValuesDateText(entry.Saved()),
                    &v.current_date, &v.saved_date);
  v.size_red = pair(WithBytes(readable ? entry.CurrentSizeText() : ""),
                    WithBytes(entry.SavedSizeText()), &v.current_size, &v.saved_size);
  v.in_database = entry.Saved() != nullptr;
  if (entry.Saved()) v.saved_values = *entry.Saved();
  if (readable && entry.Current()) v.current_values = *entry.Current();
  const EntryAttributes* saved = v.in_database ? entry.SavedAttributes() : nullptr;
  const EntryAttributes* current = readable ? entry.CurrentAttributes() : nullptr;
  if (saved || current) {
    const auto texts = [](const EntryAttributes* a) {
      std::vector<std::string> t(std::size(kInfoAttributeLabels));
      if (!a) return t;
      t[0] = a->file.link ? "link to " + ShownName(a->file.link_target) : "file";
      t[1] = ModeText(a->file.mode);
      t[2] = std::to_string(a->file.uid);
      t[3] = std::to_string(a->file.gid);
      t[4] = a->file.capability.empty() ? "none" : LowerHexText(a->file.capability);
      if (a->has_sha256) t[5] = DigestHex(a->sha256);
      return t;
    };
    const std::vector<std::string> was = texts(saved), now = texts(current);
    for (size_t i = 0; i < std::size(kInfoAttributeLabels); ++i) {
      // A SHA-256 row only where there is one to show.
      if (i == 5 && was[i].empty() && now[i].empty()) continue;
      CheckView::AttributeRow row{kInfoAttributeLabels[i], was[i], now[i]};
      row.red = !row.saved.empty() && !row.current.empty() && row.saved != row.current;
      v.attribute_rows.push_back(std::move(row));
    }
  }
  const bool same = !readable || (entry.ChecksumSame() && entry.SizeSame() && entry.DateSame() &&
                                  entry.AttributeChanges() == 0);
  if (v.saved_size.empty()) {
    v.button1 = Button1::kAdd;
    v.button1_text = LoadText(kTextAddAndDismiss);
  } else if (same) {
    v.button1 = Button1::kRemoved;
  } else {
    v.button1 = Button1::kUpdate;
    v.button1_text = kUpdateButtonText;
  }
  return v;
}

CheckView RunDisplayPass(std::string_view display_name, const CheckIo& io) {
  DriveDatabase db(display_name.empty() ? 'C' : display_name[0], {.use_md5 = true});
  const bool held = db.Load();
  // Else the file would show as not in the database with no word of why.
  if (!held || db.ReadError() != 0)
    WriteWarningLine(io.channels, DatabaseUnreadableLine(db.DriveLetter()), nullptr);
  FileEntry* entry = db.FindOrAdd(display_name);
  if (!entry) {
    const std::unique_ptr<FileEntry> alone = FileEntry::Make(display_name, true);
    alone->ComputeCurrent(io.reader, nullptr, CheckExtras(*alone));
    return BuildCheckView(*alone);
  }
  entry->ComputeCurrent(io.reader, nullptr, CheckExtras(*entry));
  return BuildCheckView(*entry);
}

bool RunUpdatePass(std::string_view display_name, const CheckIo& io) {
  DriveDatabase db(display_name.empty() ? 'C' : display_name[0], {.use_md5 = true});
  int lock_error = 0;
  if (!db.Lock(kWaitForever, &lock_error)) {
    // Unlocked, a scan running meanwhile would save over this update, or this over it.
    WriteWarningLine(io.channels, LockFailedLine(db.LockFileName(), lock_error), nullptr);
    return false;
  }
  const bool held = db.Load();
  if (!held || db.ReadError() != 0) {
    // Not all entries were read or could be held: saving now would write a database
    // without them, so nothing is saved.
    WriteWarningLine(
        io.channels,
        held ? DatabaseUnreadableLine(db.DriveLetter()) : DatabaseNotSavedLine(db.DriveLetter()),
        nullptr);
    db.Unlock();
    return false;
  }
  // Saved now, a database someone edited (or one with a keyed seal, whose key only a
  // scan holds) would be sealed as it is: only an accepting scan may do that.
  if (db.Seal() == SealState::kChangedOutside) {
    WriteWarningLine(io.channels, ChangedOutsideLine(db.DriveLetter()), nullptr);
    db.Unlock();
    return false;
  }
  bool stored = false;
  if (FileEntry* entry = db.FindOrAdd(display_name)) {
    entry->ComputeCurrent(io.reader, nullptr, CheckExtras(*entry));
    stored = entry->AcceptCurrent();
    if (!db.Save()) {
      // The old database stays whole; the new values are not kept, so say so.
      WriteWarningLine(io.channels, DatabaseNotSavedLine(db.DriveLetter()), nullptr);
      stored = false;
    }
  }
  db.Unlock();
  return stored;
}

// ---- the table of open dialogs ----

InfoDialogTable& InfoDialogTable::Process() {
  static InfoDialogTable table;
  return table;
}

void InfoDialogTable::Clear() {
  const MutexLock lock(mutex_);
  for (Slot& slot : slots_) slot = Slot{};
}

std::optional<size_t> InfoDialogTable::Claim(std::string_view argument) {
  const MutexLock lock(mutex_);
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].used) continue;
    slots_[i].used = true;
    slots_[i].argument = argument;
    slots_[i].bring_to_front = nullptr;
    return i;
  }
  return std::nullopt;
}

void InfoDialogTable::SetBringToFront(size_t slot, BringToFront bring_to_front) {
  const MutexLock lock(mutex_);
  if (slot < slots_.size() && slots_[slot].used)
    slots_[slot].bring_to_front = std::move(bring_to_front);
}

bool InfoDialogTable::BringToFrontOf(std::string_view argument) {
  BringToFront handle;
  {
    const MutexLock lock(mutex_);
    for (const Slot& slot : slots_) {
      if (slot.used && slot.argument == argument) {
        handle = slot.bring_to_front;
        break;
      }
    }
  }
  if (!handle) return false;
  handle();
  return true;
}

void InfoDialogTable::Release(size_t slot) {
  const MutexLock lock(mutex_);
  if (slot < slots_.size()) slots_[slot] = Slot{};
}

size_t InfoDialogTable::InUse() {
  const MutexLock lock(mutex_);
  size_t n = 0;
  for (const Slot& slot : slots_) n += slot.used ? 1 : 0;
  return n;
}

// ---- a request ----

CheckStart CheckRequest::Begin(std::string_view argument, std::unique_ptr<CheckRequest>* request,
                               const CheckIo& io, InfoDialogTable& table) {
  request->reset();
  std::unique_ptr<NamedGuard> guard;
  switch (NamedGuard::TryAcquire(GuardName(argument), &guard)) {
    case GuardResult::kAcquired:
      break;
    case GuardResult::kTaken:
      table.BringToFrontOf(argument);
      return CheckStart::kAlreadyOpen;
    case GuardResult::kFailed:
      table.BringToFrontOf(argument);
      return CheckStart::kGuardFailed;
  }
  const std::optional<size_t> slot = table.Claim(argument);
  if (!slot) return CheckStart::kNoSlot;  // the guard goes with this scope
  request->reset(new CheckRequest(std::string(argument), std::move(guard), *slot, io, table));
  return CheckStart::kStarted;
}

CheckRequest::CheckRequest(std::string argument, std::unique_ptr<NamedGuard> guard, size_t slot,
                           const CheckIo& io, InfoDialogTable& table)
    : argument_(std::move(argument)),
      // Names keep their case on this host: the argument is the database key.
      display_name_(argument_),
      guard_(std::move(guard)),
      slot_(slot),
      io_(io),
      table_(table) {}

CheckRequest::~CheckRequest() { Dismiss(); }

CheckView CheckRequest::Display() {
  const int raised = RaisePriority(kPriorityRaise);
  CheckView view = RunDisplayPass(display_name_, io_);
  LowerPriority(raised);
  return view;
}

void CheckRequest::SetBringToFront(InfoDialogTable::BringToFront bring_to_front) {
  if (!dismissed_) table_.SetBringToFront(slot_, std::move(bring_to_front));
}

void CheckRequest::Dismiss() {
  if (dismissed_) return;
  dismissed_ = true;
  // The slot goes before the guard: a request that gets the guard next never meets
  // this request's slot, with its dialog gone, ahead of its own.
  table_.Release(slot_);
  guard_.reset();
}

bool CheckRequest::Update() {
  Dismiss();
  return RunUpdatePass(display_name_, io_);
}

}  // namespace vk
