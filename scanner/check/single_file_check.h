// The single-file check: one file against its drive's database, and on request its
// current values stored. This is everything the Information dialog does except drawing
// it, so the window only shows a CheckView and reports which button was pressed.
//
// A request, step by step (each step may run on any thread but the window's; the
// dialog itself is drawn by the window code):
//
//   std::unique_ptr<CheckRequest> request;
//   if (CheckRequest::Begin(name, &request, io) != CheckStart::kStarted) return;  // shows nothing
//   CheckView view = request->Display();        // display pass, reads the file
//   request->SetBringToFront([...] { ... });    // once the dialog exists
//   ... show the view, run the dialog ...
//   if (result == 1) request->Update();         // dismisses, then the update pass
//   request.reset();                            // dismisses (slot and guard freed)
//
// Names are in drive form (C:\DIR\FILE.EXE) and keep their case; ResolveCheckName turns
// what a user gave (a drive-form name or a host path) into that form.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/values_record.h"
#include "platform/sync.h"
#include "resources/dialogs/dialog_template.h"

namespace vk {

class Channels;
class ChecksumReader;
class FileEntry;
class NamedGuard;

// What a check reads with and where its lines go: the program's reader (whose failure
// lines go where the program set) and the warnings channel of its channels.
struct CheckIo {
  ChecksumReader& reader;
  Channels& channels;
};

inline constexpr size_t kInfoDialogSlots = 4096;
// Names of this many characters or more are shortened in the file name field.
inline constexpr size_t kShortenedNameLength = 40;
inline constexpr std::string_view kGuardPrefix = "\\SEM32\\VKN_";
inline constexpr size_t kMaxGuardNameLength = 254;

// ---- names ----

// The per-file guard's name: "\SEM32\VKN_" and the argument as given, cut to 254
// characters, the 13th character (the colon after the drive letter) made "\".
std::string GuardName(std::string_view argument);

// The text of the file name field: a name shorter than 40 characters whole; otherwise
// its first three characters, "...", and its tail from the first "\" at or after
// character position length - 34 (the last 34 characters when there is none): at most
// 40 characters, counted as UTF-8 characters, never a split one.
std::string ShortenedName(std::string_view display_name);

enum class NameStatus {
  kOk,
  kEmpty,        // nothing given
  kNotOnDrive,   // a host path under no drive root, a letter without a root, no drive at all
  kCannotCarry,  // holds a ".." component
  kTooLong,      // longer than kMaxNameLength in drive form
};

struct ResolvedName {
  NameStatus status = NameStatus::kEmpty;
  std::string name;     // drive form, drive letter upper case
  std::string message;  // for the user when status is not kOk
};

// A host path (any path without a drive letter, taken byte for byte) goes to drive form
// by the longest drive root that holds it, a host "\" becoming "/"; a drive-form name
// ("c:\x", in which a "/" stands for a host "\") is kept with its letter upper-cased.
// A letter that names no drive, a path on none, or a ".." component is refused.
ResolvedName ResolveCheckName(std::string_view input);

// ---- what the dialog shows ----

enum class Button1 {
  kRemoved,  // nothing differs: button 1 is destroyed and "~Ok" centred
  kUpdate,   // something differs: "~Update Database & Dismiss"
  kAdd,      // not in the database: text 26, "~Add to Database & Dismiss"
};

struct CheckView {
  std::string display_name;  // the database key, the name in full
  std::string file_name;     // field 310 (ShortenedName of the ShownName)
  // Fields 313, 315, 306, 308; empty when the file is not in the database. Sizes end
  // in " Bytes" when not empty.
  std::string saved_size, saved_date, saved_crc, saved_md5;
  // Fields 316, 317, 307, 309; empty when the file cannot be read.
  std::string current_size, current_date, current_crc, current_md5;
  // Pairs drawn red: the saved text is not empty and differs from the current one.
  bool size_red = false, date_red = false, crc_red = false, md5_red = false;
  Button1 button1 = Button1::kRemoved;
  std::string button1_text;  // empty when removed
  bool in_database = false;  // values are saved for the file
  bool readable = false;     // the file's current values could be read
  // The values behind the texts, for a reader that wants them as they are.
  std::optional<ValuesRecord> saved_values, current_values;

  // Beneath the values: the attributes, a row each (kInfoAttributeLabels, SHA-256 only
  // where a side has one), saved and current; none when neither side has attributes.
  // Red as the value pairs are.
  struct AttributeRow {
    std::string_view label;
    std::string saved, current;
    bool red = false;
  };
  std::vector<AttributeRow> attribute_rows;

  bool AnyRed() const {
    bool red = size_red || date_red || crc_red || md5_red;
    for (const AttributeRow& row : attribute_rows) red = red || row.red;
    return red;
  }
  // In the database, readable and equal in every value.
  bool Unchanged() const {
    return in_database && readable && !AnyRed() && button1 == Button1::kRemoved;
  }
};

// One value field with its label, for drawing and printing.
struct InfoField {
  int id;
  std::string_view label;   // "File Name:", "Size:", "Date:", "CRC32 Checksum:", "MD5 Checksum:"
  bool saved;               // in the "Saved Values" group (false for the name and current values)
  const std::string* text;  // points into the view it was made from
  bool red;
};
// The nine fields in dialog order: the name, the saved size, date, CRC-32 and MD5, then
// the current ones in the same order.
std::array<InfoField, 9> InfoFields(const CheckView& view);

// The view of an entry whose current values have been computed (the display pass).
CheckView BuildCheckView(FileEntry& entry);

// The display pass: the drive's database loaded without its lock, the entry found or
// added (only in this copy), the current values read with MD5. Nothing is saved.
CheckView RunDisplayPass(std::string_view display_name, const CheckIo& io);
// The update pass: under the drive's lock (waiting as long as it takes) the database is
// loaded, the file read again and its values stored and saved. True when the values
// were stored and saved; false when the file cannot be read (the database is saved
// anyway) or the database cannot be saved (a warnings line says so).
[[nodiscard]] bool RunUpdatePass(std::string_view display_name, const CheckIo& io);

// ---- open dialogs ----

// The open Information dialogs of this process: 4096 slots, each the argument as given
// and a way to bring its dialog to the front. Every operation holds one process lock.
class InfoDialogTable {
 public:
  using BringToFront = std::function<void()>;

  static InfoDialogTable& Process();

  // Empties every slot (start-up, tests).
  void Clear();
  // Takes the lowest empty slot for the argument; nothing when all are in use.
  std::optional<size_t> Claim(std::string_view argument);
  // Sets the dialog's bring-to-front handle of a slot that is in use.
  void SetBringToFront(size_t slot, BringToFront bring_to_front);
  // Brings the dialog of the first slot whose argument equals this one byte for byte to
  // the front. The handle is called on the calling thread, outside the table's lock,
  // so it must hand the work to the window's thread and cope with a dialog that has
  // just gone. False when no slot matches or its handle is not set yet.
  bool BringToFrontOf(std::string_view argument);
  void Release(size_t slot);
  size_t InUse();

 private:
  struct Slot {
    bool used = false;
    std::string argument;
    BringToFront bring_to_front;
  };

  Mutex mutex_;
  std::vector<Slot> slots_ GUARDED_BY(mutex_) = std::vector<Slot>(kInfoDialogSlots);
};

enum class CheckStart {
  kStarted,
  kAlreadyOpen,  // the guard exists: this process's dialog (if any) came to the front
  kNoSlot,       // all 4096 slots in use: ends like kAlreadyOpen, showing nothing
  kGuardFailed,  // the guard could not be made (runtime directory unusable): shows nothing
};

class CheckRequest {
 public:
  // Takes the per-file guard and a slot for the argument (a resolved name). Any
  // result but kStarted leaves *request empty.
  static CheckStart Begin(std::string_view argument, std::unique_ptr<CheckRequest>* request,
                          const CheckIo& io, InfoDialogTable& table = InfoDialogTable::Process());
  ~CheckRequest();  // Dismiss()
  CheckRequest(const CheckRequest&) = delete;
  CheckRequest& operator=(const CheckRequest&) = delete;

  const std::string& argument() const { return argument_; }
  const std::string& display_name() const { return display_name_; }
  const CheckIo& io() const { return io_; }

  // The display pass, at a raised priority.
  CheckView Display();
  // The dialog's bring-to-front handle, for a second request of the same name.
  void SetBringToFront(InfoDialogTable::BringToFront bring_to_front);
  // The dialog has gone: the slot is emptied and the guard released. Runs once.
  void Dismiss();
  // Button 1: Dismiss, then the update pass. The result of RunUpdatePass.
  [[nodiscard]] bool Update();

 private:
  CheckRequest(std::string argument, std::unique_ptr<NamedGuard> guard, size_t slot,
               const CheckIo& io, InfoDialogTable& table);

  std::string argument_;
  std::string display_name_;
  std::unique_ptr<NamedGuard> guard_;
  size_t slot_;
  CheckIo io_;
  InfoDialogTable& table_;
  bool dismissed_ = false;
};

}  // namespace vk
