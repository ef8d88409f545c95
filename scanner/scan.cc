#include "scanner/scan.h"

#include <span>
#include <string>
#include <utility>

#include "database/drive_database.h"
#include "database/file_entry.h"
#include "engine/reader.h"
#include "platform/case_map.h"
#include "platform/env.h"
#include "platform/sound.h"
#include "resources/strings/strings.h"
#include "scanner/channels.h"
#include "scanner/failure_output.h"
#include "platform/file_exists.h"
#include "scanner/poster.h"
#include "scanner/report.h"
#include "scanner/scan_lines.h"
#include "settings/national.h"

namespace vk {

namespace {

constexpr size_t kExtensionKeyLength = 4;
// How often a scan waiting for a drive's lock looks for a stop.
constexpr int kLockPollMs = 200;

// Seconds of the day at StartElapsed; only the main thread uses the clock.
std::atomic<int32_t> g_elapsed_start{0};

int32_t SecondsOfDay(const LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

// A whole line to the information channel and, with the report, the report channel.
void WriteScanLine(const std::string& line, bool to_report) {
  ChannelWrite(Channels::Process().Information(), kChannelWaitMs, {line, kLineEndPiece});
  if (to_report) ReportWrite(kChannelWaitMs, {line, kLineEndPiece});
}

struct Walk {
  DriveDatabase& database;
  const FileVisitor& visit;
  uint64_t device;  // the file system of the walk's first directory
};

// The key compared with the extension list: the last four characters of the name (the
// whole name when it is shorter), upper-cased for the comparison only.
std::string ExtensionKey(std::string_view name) {
  if (name.size() > kExtensionKeyLength) name = name.substr(name.size() - kExtensionKeyLength);
  return FixedUpperCase(name);
}

// False (after reporting it) when a name cannot be carried through keys and lines.
bool Carriable(const Walk& walk, const std::string& full, std::string_view name) {
  if (!IsCarriableName(name)) {
    WriteWarningLine(BadNameLine(full), walk.database.WriteReport());
    return false;
  }
  if (full.size() > kMaxNameLength) {
    WriteWarningLine(TooLongLine(full), walk.database.WriteReport());
    return false;
  }
  return true;
}

void WalkLevel(Walk& walk, const std::string& path) {
  if (StopRequested()) return;
  std::unique_ptr<DirectorySearch> search = Env::Get().FindFirst(path + "\\*", kAttrSearchAll);
  if (!search) return;
  FoundEntry entry;
  std::string full;
  for (bool more = search->Next(&entry); more && !StopRequested(); more = search->Next(&entry)) {
    full.assign(path).append(1, '\\').append(entry.name);
    if (entry.attributes & kAttrDirectory) {
      // A drive is one file system: mount points below the root stay outside.
      if (entry.device != walk.device) continue;
      if (Carriable(walk, full, entry.name)) WalkLevel(walk, full);
      continue;
    }
    if (entry.attributes & kAttrVolumeLabel) continue;
    if (!walk.database.Extensions().empty() && !walk.database.HasExtension(ExtensionKey(entry.name)))
      continue;
    if (!Carriable(walk, full, entry.name)) continue;
    if (walk.visit)
      walk.visit(walk.database, full);
    else
      CompareFile(walk.database, full);
  }
}

// Writes pieces to a channel whose lock the caller holds.
void WriteAll(Channel& channel, std::span<const std::string_view> pieces) {
  for (std::string_view piece : pieces) channel.WriteBytes(piece);
}

// Waits for the drive's lock as long as it takes, unless a stop comes first: another
// program may hold it for a long time, and Stop Scan or Ctrl+C must still end the scan.
bool LockUnlessStopped(DriveDatabase& database) {
  while (!database.Lock(kLockPollMs)) {
    if (StopRequested()) return false;
  }
  return true;
}

// The drive's entry list cannot grow: the drive cannot be finished, so it says so and
// ends as a stopped one (closing line, terminated line, nothing saved).
void EndFullDrive(DriveDatabase& database) {
  WriteWarningLine(DatabaseFullLine(database.DriveLetter()), database.WriteReport());
  StopEvent().Post();
}

}  // namespace

EventSem& StopEvent() {
  static EventSem stop;
  return stop;
}

bool StopRequested() { return StopEvent().PostCount() > 0; }

ScanCounters& ScanCounters::Process() {
  static ScanCounters counters;
  return counters;
}

void ScanCounters::ResetForScan() {
  FilesThisScan.store(0, std::memory_order_relaxed);
  ChangedFiles.store(0, std::memory_order_relaxed);
  DrivesNotSaved.store(0, std::memory_order_relaxed);
  ChecksumReader::Process().BlockCounter().store(0, std::memory_order_relaxed);
}

Elapsed ElapsedBetween(const LocalTime& start, const LocalTime& end) {
  int32_t e = SecondsOfDay(end) - SecondsOfDay(start);
  if (e < 0) e += 86400;
  Elapsed elapsed;
  elapsed.total_seconds = e;
  elapsed.hours = e / 3600;
  elapsed.minutes = (e % 3600) / 60;
  elapsed.seconds = e % 60;
  return elapsed;
}

void StartElapsed() {
  g_elapsed_start.store(SecondsOfDay(Env::Get().Now()), std::memory_order_relaxed);
}

Elapsed ElapsedTime() {
  LocalTime start;
  const int32_t s = g_elapsed_start.load(std::memory_order_relaxed);
  start.hour = s / 3600;
  start.minute = (s % 3600) / 60;
  start.second = s % 60;
  return ElapsedBetween(start, Env::Get().Now());
}

void BeepNoChanges() { PlayTones({1310, 1360, 1410, 1460, 1510, 1560, 1610}, 20, 10); }
void BeepChanges() { PlayTones({1610, 1560, 1510, 1460, 1410, 1360, 1310}, 20, 10); }

void ScanDirectory(DriveDatabase& database, std::string_view path, const FileVisitor& visit) {
  if (StopRequested()) return;
  std::string start(path);
  if (start.empty()) start = std::string(1, database.DriveLetter()) + ":";
  // The start may be reached through a link (a drive mapped to a linked directory):
  // its "." is the directory the link leads to. Links below it are never followed.
  const PathInfo root = Env::Get().Stat(start + "\\.");
  if (!root.is_directory) return;
  Walk walk{database, visit, root.device};
  WalkLevel(walk, start);
}

void CompareFile(DriveDatabase& database, const std::string& path) {
  ScanCounters& counters = ScanCounters::Process();
  bool added = false;
  FileEntry* entry = database.FindOrAdd(path, &added);
  if (!entry) {
    EndFullDrive(database);
    return;
  }
  // A stop abandons the file being read: it is not counted and has no line, and the
  // drive, ending as a stopped one, saves nothing.
  auto abandoned = [entry] { return !entry->CurrentValid() && StopRequested(); };
  if (added) {
    // An unreadable new file keeps no saved values and is found new again next time.
    entry->ComputeCurrent(&StopEvent());
    if (abandoned()) return;
    entry->AcceptCurrent();
    counters.FilesThisDrive.fetch_add(1, std::memory_order_relaxed);
    counters.FilesThisScan.fetch_add(1, std::memory_order_relaxed);
    ChannelWrite(Channels::Process().Information(), kChannelWaitMs,
                 {path, LoadText(kTextAdded), kLineEndPiece});
    return;
  }

  entry->ComputeCurrent(&StopEvent());
  if (abandoned()) return;
  counters.FilesThisDrive.fetch_add(1, std::memory_order_relaxed);
  counters.FilesThisScan.fetch_add(1, std::memory_order_relaxed);
  if (entry->ChecksumSame() && entry->SizeSame() && entry->DateSame()) return;

  counters.ChangedFiles.fetch_add(1, std::memory_order_relaxed);
  const bool checksum = !entry->ChecksumSame();
  const bool size = !entry->SizeSame();
  const bool date = !entry->DateSame();
  constexpr std::string_view kComma = ",";
  constexpr std::string_view kExclamation = "!";
  const std::string_view none;
  const std::string_view checksum_piece = checksum ? std::string_view(LoadText(kTextChecksumChanged)) : none;
  const std::string_view size_comma = size && checksum ? kComma : none;
  const std::string_view size_piece = size ? std::string_view(LoadText(kTextSizeChanged)) : none;
  const std::string_view date_comma = date && (checksum || size) ? kComma : none;
  const std::string_view date_piece = date ? std::string_view(LoadText(kTextDateChanged)) : none;

  Channels& channels = Channels::Process();
  Channel& warnings = channels.Warnings();
  Channel& information = channels.Information();
  Channel& report = channels.Report();
  // Change lines are never dropped: all three locks without limit, in the fixed order.
  warnings.Lock().Request(kWaitForever);
  information.Lock().Request(kWaitForever);
  report.Lock().Request(kWaitForever);
  const bool to_report = database.WriteReport() && ReportIsOpen();
  const std::string_view head[] = {path,       checksum_piece, size_comma,  size_piece,
                                   date_comma, date_piece,     kExclamation};
  WriteAll(warnings, head);
  WriteAll(information, head);
  if (to_report) WriteAll(report, head);
  std::string_view saved_piece;
  if (database.ReplaceChanged()) {
    entry->AcceptCurrent();
    saved_piece = LoadText(kTextValuesSaved);
  }
  const std::string_view tail[] = {saved_piece, kLineEndPiece};
  for (Channel* channel : {&warnings, &information, &report}) {
    if (channel == &report && !to_report) continue;
    WriteAll(*channel, tail);
    channel->Data().Post();
  }
  warnings.Lock().Release();
  information.Lock().Release();
  report.Lock().Release();
}

void RemoveMissingFiles(DriveDatabase& database) {
  if (!database.RemoveMissing()) return;
  const bool to_report = database.WriteReport();
  database.RemoveIf([to_report](FileEntry& entry) {
    if (NamedFileExists(entry.Name())) return false;
    if (to_report)
      ReportWrite(kChannelWaitMs, {entry.Name(), LoadText(kTextMissing), kLineEndPiece});
    return true;
  });
}

void ScanThread(const ScanSettings& settings, WindowPoster& poster) {
  {
    DriveDatabase database(settings.drives.empty() ? 'C' : settings.drives[0],
                           settings.scan_options);
    if (database.IdlePriority())
      SetIdlePriority();
    else
      SetRegularPriority();
    for (const std::string& extension : settings.extensions) database.AddExtension("." + extension);

    ScanCounters& counters = ScanCounters::Process();
    const bool to_report = database.WriteReport();
    bool stopped = false;
    for (size_t i = 0; i < settings.drives.size() && !stopped; ++i) {
      const char letter = settings.drives[i];
      database.SetDrive(letter);
      if (!LockUnlessStopped(database)) {
        WriteScanLine(TerminatedLine(), to_report);
        counters.DrivesNotSaved.fetch_add(1, std::memory_order_relaxed);
        break;
      }
      if (!database.Load()) EndFullDrive(database);
      // A drive whose root is gone (not mounted, mapped wrongly) would lose every entry
      // to the missing-file pass; a database read in part would show its other files as
      // new and, saved, lose their values. Such a drive is not walked and its file is
      // left alone; the line says why.
      std::string refused;
      if (!Env::Get().DriveAnswers(letter)) {
        refused = DriveUnavailableLine(letter);
      } else if (database.ReadError() != 0) {
        refused = DatabaseUnreadableLine(letter);
      }
      WriteScanLine(ScanStartedLine(letter, NowText()), to_report);
      counters.FilesThisDrive.store(0, std::memory_order_relaxed);
      if (refused.empty()) {
        ScanDirectory(database, "");
      } else {
        WriteWarningLine(refused, to_report);
      }
      WriteScanLine(DriveClosingLine(letter, counters.FilesThisDrive.load(std::memory_order_relaxed)),
                    to_report);
      stopped = StopRequested();
      if (stopped) {
        // Nothing of this drive is saved: new entries and accepted values are dropped.
        WriteScanLine(TerminatedLine(), to_report);
        counters.DrivesNotSaved.fetch_add(1, std::memory_order_relaxed);
      } else if (!refused.empty()) {
        counters.DrivesNotSaved.fetch_add(1, std::memory_order_relaxed);
      } else {
        RemoveMissingFiles(database);
        database.SetLastScanStamp(PackTime(Env::Get().Now()));
        if (!database.Save()) {
          // The old file stays whole, but lines such as "New values saved." are now
          // untrue: say so rather than fail silently.
          WriteWarningLine(DatabaseNotSavedLine(letter), to_report);
          counters.DrivesNotSaved.fetch_add(1, std::memory_order_relaxed);
        }
      }
      database.Unlock();
      database.Clear();
    }
  }
  StopEvent().Reset();
  if (ScanCounters::Process().ChangedFiles.load(std::memory_order_relaxed) == 0)
    BeepNoChanges();
  else
    BeepChanges();
  poster.PostScanFinished();
}

}  // namespace vk
