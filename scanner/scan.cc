#include "scanner/scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "database/drive_database.h"
#include "database/file_entry.h"
#include "engine/reader.h"
#include "platform/case_map.h"
#include "platform/cpus.h"
#include "platform/dpkg_database.h"
#include "platform/env.h"
#include "platform/file_exists.h"
#include "platform/heap.h"
#include "platform/key_file.h"
#include "platform/sound.h"
#include "platform/window_poster.h"
#include "resources/strings/strings.h"
#include "scanner/channels.h"
#include "scanner/failure_output.h"
#include "scanner/large_file_scout.h"
#include "scanner/package_check.h"
#include "scanner/report.h"
#include "scanner/scan_events.h"
#include "scanner/scan_lines.h"
#include "scanner/scan_pipeline.h"
#include "settings/national.h"
#include "settings/scan_options.h"

namespace vk {

namespace {

// How often a scan waiting for a drive's lock looks for a stop.
constexpr int kLockPollMs = 200;
// A scan waits this long for a drive's lock before it says so.
constexpr int kLockNoticeMs = 500;

int32_t SecondsOfDay(const LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

struct Walk {
  ScanContext& context;
  DriveDatabase& database;
  const FileVisitor& visit;
  const Exclusions& excludes;
  uint64_t device = 0;  // the file system of the walk's first directory
  WalkCount count;
  ScanPipeline* pipeline = nullptr;  // reads the files ahead on several cores, if any
  // The database could take no more entries; set on the checking thread, read by the
  // walk, which may run on another.
  std::atomic<bool> full{false};
  // Nothing the walk finds will be checked: the drive is not scanned after all.
  std::atomic<bool> abandoned{false};

  bool Ended() const {
    return context.StopRequested() || full.load(std::memory_order_relaxed) ||
           abandoned.load(std::memory_order_relaxed);
  }
};

// A line about something the walk leaves unchecked, which makes the scan incomplete.
// With the pipeline both keep their place among the checks of the files around them.
void WalkWarning(const Walk& walk, std::string line) {
  if (walk.pipeline) return walk.pipeline->Warning(std::move(line));
  walk.context.WarningLine(line, walk.database.WriteReport());
  walk.context.MarkIncomplete();
}

// A directory whose entries the walk could not see: what it holds goes unchecked, so
// the scan says so and does not pass as complete.
void ReportUnsearchable(const Walk& walk, const std::string& path, int error) {
  WalkWarning(walk, SearchErrorLine(path, error));
}

// False (after reporting it) for a path longer than the host can open: the file (or
// directory) goes unchecked, and the scan is incomplete. Every other name is carried.
bool Carriable(const Walk& walk, const std::string& full) {
  if (full.size() <= kMaxNameLength) return true;
  WalkWarning(walk, TooLongLine(full));
  return false;
}

// Entries of one directory in the byte order of their full names, the database's order:
// below a directory every name goes on with "\\".
bool WalkOrderLess(const FoundEntry& a, const FoundEntry& b) {
  const size_t n = std::min(a.name.size(), b.name.size());
  if (const int c = std::memcmp(a.name.data(), b.name.data(), n); c != 0) return c < 0;
  const auto next = [n](const FoundEntry& e) {
    if (n < e.name.size()) return static_cast<int>(static_cast<unsigned char>(e.name[n]));
    return (e.attributes & kAttrDirectory) ? static_cast<int>('\\') : -1;
  };
  return next(a) < next(b);
}

// A directory's entries are walked in batches of at most this many, each in name order.
constexpr size_t kWalkBatch = 65536;

void WalkLevel(Walk& walk, const std::string& path) {
  if (walk.Ended()) return;
  int error = 0;
  std::unique_ptr<DirectorySearch> search =
      Env::Get().FindFirst(path + "\\*", kAttrSearchAll | kSearchFromRootWithoutLinks, &error);
  if (!search) {
    // Gone since its parent was listed (or replaced by a file): nothing to check.
    if (!AbsenceCertain(error)) ReportUnsearchable(walk, path, error);
    return;
  }
  // The files come in the database's order: each is most often the entry after the one
  // before, new ones join the list without a sort, and the lines come in the same
  // order on every host.
  std::vector<FoundEntry> batch;
  std::string full;
  bool more = true;
  while (more && !walk.Ended()) {
    batch.clear();
    FoundEntry entry;
    while (batch.size() < kWalkBatch && (more = search->Next(&entry)))
      batch.push_back(std::move(entry));
    std::sort(batch.begin(), batch.end(), WalkOrderLess);
    for (const FoundEntry& found : batch) {
      if (walk.Ended()) break;
      full.assign(path).append(1, '\\').append(found.name);
      if (found.attributes & kAttrDirectory) {
        // A drive is one file system: mount points below the root stay outside.
        if (found.device != walk.device) continue;
        if (walk.excludes.ExcludesDirectory(full)) continue;
        if (Carriable(walk, full)) WalkLevel(walk, full);
        continue;
      }
      if (found.attributes & kAttrVolumeLabel) continue;
      ++walk.count.found;
      if (!walk.excludes.empty() && walk.excludes.ExcludesFile(full)) continue;
      ++walk.count.eligible;
      if (!walk.database.Selects(found.name)) continue;
      if (!Carriable(walk, full)) continue;
      ++walk.count.selected;
      if (walk.visit) {
        walk.visit(walk.database, full);
      } else if (walk.pipeline) {
        walk.pipeline->File(full, found.size);
      } else if (!CompareFile(walk.context, walk.database, full)) {
        walk.full.store(true, std::memory_order_relaxed);
      }
    }
  }
  if (search->Error() != 0 && !walk.Ended()) ReportUnsearchable(walk, path, search->Error());
}

// Writes pieces to a channel whose lock the caller holds.
void WriteAll(Channel& channel, std::span<const std::string_view> pieces) REQUIRES(channel.Lock()) {
  // As in every channel write: the process's own pipe fails only when it could not be
  // made, and then no channel is left to carry the news.
  for (std::string_view piece : pieces) (void)channel.WriteBytes(piece);
}

// A database that does not match its seal, or that has none where a keyed seal is
// asked for (removing the seal must not pass for a database from before seals).
bool ChangedOutside(const DriveDatabase& database) {
  if (database.Seal() == SealState::kChangedOutside) return true;
  return database.Seal() == SealState::kNoSeal && database.HasSealKey() &&
         !database.LoadedSha256().empty();
}

struct DatabaseDigests {
  char drive;
  std::string loaded, saved;
};

// Waits for the drive's lock as long as it takes, unless a stop comes first: another
// program may hold it for a long time, and Stop Scan or Ctrl+C must still end the scan.
// False with *error 0 when stopped, with the host's error number when the lock file
// can not be used at all: unlocked, a concurrent scan's or update's work would be lost.
// A wait of more than half a second is told (another scan holds the drive; the user
// would see an empty list and a turning spinner), and so is a stop during it. The time
// line counts from the end of the wait.
bool LockUnlessStopped(ScanContext& context, DriveDatabase& database, bool to_report, int* error) {
  *error = 0;
  const char letter = database.DriveLetter();
  const int32_t wait_start = SecondsOfDay(Env::Get().Now());
  int waited_ms = 0;
  const auto tell = [&context, to_report](const std::string& line) {
    context.ScanLine(line, to_report);
    context.TellDriveWait(line);
  };
  bool locked = false;
  bool told = false;
  while (!(locked = database.Lock(kLockPollMs, error))) {
    if (*error != 0) break;
    waited_ms += kLockPollMs;
    if (context.StopRequested()) {
      tell(StoppedWaitingLine(letter));
      break;
    }
    if (waited_ms > kLockNoticeMs && !told) {
      told = true;
      context.SetDriveWaitedFor(letter);
      tell(WaitingForDriveLine(letter));
    }
  }
  context.SetDriveWaitedFor(0);
  if (waited_ms > 0)
    context.MoveElapsedStart((SecondsOfDay(Env::Get().Now()) - wait_start + 86400) % 86400);
  return locked;
}

// The drive's entry list cannot grow: the drive cannot be finished, so it says so; the
// scan then ends it as a stopped one (closing line, terminated line, nothing saved).
void TellFullDrive(ScanContext& context, DriveDatabase& database) {
  context.WarningLine(DatabaseFullLine(database.DriveLetter()), database.WriteReport());
}

}  // namespace

int ScanStatus(const ScanCounters& counters, bool accepted) {
  const auto any = [](const std::atomic<int32_t>& counter) {
    return counter.load(std::memory_order_relaxed) > 0;
  };
  int status = kScanClean;
  if (!accepted) {
    if (any(counters.AddedFiles)) status |= kStatusNewFiles;
    if (any(counters.MissingFiles)) status |= kStatusMissingFiles;
    if (any(counters.ChangedFiles)) status |= kStatusChangedFiles;
    if (any(counters.PackageChangesNotSaved)) status |= kStatusPackageChanges;
  }
  // Accepting the baseline does not make a file what its package lists.
  if (any(counters.PackageMismatches)) status |= kStatusChangedFiles;
  if (any(counters.Incomplete)) status |= kStatusIncomplete;
  return status;
}

DatabaseOptions DatabaseOptionsFor(uint32_t scan_options) {
  DatabaseOptions options;
  options.replace_changed = (scan_options & kReplaceChanged) != 0;
  options.remove_missing = (scan_options & kRemoveMissing) != 0;
  options.idle_priority = (scan_options & kIdlePriority) != 0;
  options.use_md5 = (scan_options & kUseMd5) != 0;
  options.write_report = (scan_options & kCreateReport) != 0;
  return options;
}

void BeepNoChanges() { PlayTones({1310, 1360, 1410, 1460, 1510, 1560, 1610}, 20, 10); }
void BeepChanges() { PlayTones({1610, 1560, 1510, 1460, 1410, 1360, 1310}, 20, 10); }

struct DriveWalk::State {
  State(ScanContext& context, DriveDatabase& database, std::string_view path, FileVisitor visit,
        const Exclusions& excludes)
      : visit(std::move(visit)),
        walk{context, database, this->visit, excludes, 0, {}, nullptr, {}, {}},
        start(path) {
    if (start.empty()) start = std::string(1, database.DriveLetter()) + ":";
  }

  // Looks at the walk's first directory once; false when it is none.
  bool RootIsDirectory() {
    if (!root_looked_at) {
      // The start may be reached through a link (a drive mapped to a linked directory):
      // its "." is the directory the link leads to. Links below it are never followed.
      root = Env::Get().Stat(start + "\\.");
      root_looked_at = true;
      walk.device = root.device;
    }
    return root.is_directory;
  }

  const FileVisitor visit;
  Walk walk;
  std::string start;
  PathInfo root;
  bool root_looked_at = false;
  std::unique_ptr<ScanPipeline> pipeline;
  bool walking = false;             // the walk runs on the pipeline's thread
  std::atomic<bool> walked{false};  // and has ended
  // Looks for the largest files ahead of the walk; ends before the pipeline goes.
  std::unique_ptr<LargeFileScout> scout;
  bool finished = false;
};

DriveWalk::DriveWalk(ScanContext& context, DriveDatabase& database, std::string_view path,
                     const FileVisitor& visit, const Exclusions& excludes)
    : state_(std::make_unique<State>(context, database, path, visit, excludes)) {}

DriveWalk::~DriveWalk() {
  if (state_->walking && !state_->finished) {
    state_->walk.abandoned.store(true, std::memory_order_relaxed);
    state_->pipeline->Abandon();
  }
}

void DriveWalk::StartAhead() {
  State& s = *state_;
  if (s.walking || s.finished || s.visit || s.walk.context.StopRequested()) return;
  // A start that is no directory is told by Finish, in its place among the lines.
  if (!s.RootIsDirectory()) return;
  if (const int workers = ChecksumWorkerCount(); workers > 1)
    s.pipeline = ScanPipeline::Start(s.walk.context, s.walk.database, workers, &s.walk.full);
  if (!s.pipeline) return;
  s.walk.pipeline = s.pipeline.get();
  s.walking = s.pipeline->StartWalk([&s] {
    WalkLevel(s.walk, s.start);
    s.walked.store(true, std::memory_order_relaxed);
  });
  // Without a thread for the walk, Finish walks here and checks each file itself.
  if (!s.walking) {
    s.walk.pipeline = nullptr;
    s.pipeline.reset();
    return;
  }
  // Without a thread for the scout, the large files begin when the walk meets them.
  if (s.pipeline->EarlyReadsPay())
    s.scout = LargeFileScout::Start(
        s.start, s.walk.device, s.walk.excludes, s.walk.database, s.walk.database.IdlePriority(),
        [&s](const std::string& path, uint64_t size) { s.pipeline->ReadEarly(path, size); },
        [&s] { return s.walked.load(std::memory_order_relaxed) || s.walk.Ended(); });
}

WalkCount DriveWalk::Finish() {
  State& s = *state_;
  Walk& walk = s.walk;
  if (s.finished) return walk.count;
  if (!s.walking) {
    if (walk.context.StopRequested()) {
      s.finished = true;
      return {};
    }
    if (!s.RootIsDirectory()) {
      s.finished = true;
      ReportUnsearchable(walk, s.start, s.root.error != 0 ? s.root.error : ENOTDIR);
      return walk.count;
    }
    StartAhead();
  }
  if (s.walking) {
    s.pipeline->CheckAll();
    s.scout.reset();
  } else {
    WalkLevel(walk, s.start);
  }
  s.finished = true;
  walk.count.database_full = walk.full.load(std::memory_order_relaxed);
  return walk.count;
}

WalkCount ScanDirectory(ScanContext& context, DriveDatabase& database, std::string_view path,
                        const FileVisitor& visit, const Exclusions& excludes) {
  DriveWalk walk(context, database, path, visit, excludes);
  return walk.Finish();
}

bool CompareFile(ScanContext& context, DriveDatabase& database, const std::string& path,
                 const PooledValues* ready) {
  ScanCounters& counters = context.counters();
  bool added = false;
  FileEntry* entry = database.FindOrAdd(path, &added);
  if (!entry) {
    TellFullDrive(context, database);
    return false;
  }
  // A stop abandons the file being read: it is not counted and has no line, and the
  // drive, ending as a stopped one, saves nothing.
  auto abandoned = [entry, &context] { return !entry->CurrentValid() && context.StopRequested(); };
  // The file is read now, or was read ahead by a worker in the reader's place.
  auto compute = [entry, &path, ready, &context] {
    ChecksumReader& reader = context.reader();
    if (!ready) {
      entry->ComputeCurrent(reader, &context.stop(), context.read_extras());
    } else {
      ValuesRecord values;
      std::optional<EntryAttributes> attributes;
      const bool read = reader.Deliver(path, *ready, entry->UseMd5(), &values, &context.stop(),
                                       context.read_extras(), &attributes);
      entry->TakeCurrent(read ? &values : nullptr, read && attributes ? &*attributes : nullptr);
    }
  };
  // What its package says of the file, once it is read: nothing for a file of no
  // package, a configuration file (the administrator's) or one the package lists no
  // digest for, or when no MD5 is computed to compare with.
  const auto package_file = [&]() -> const PackageFile* {
    if (!entry->UseMd5() || !entry->CurrentValid()) return nullptr;
    const DrivePackages* packages = context.packages();
    if (!packages) return nullptr;
    const PackageFile* file = packages->Find(path);
    return file && file->has_md5 && !file->conffile ? file : nullptr;
  };
  const auto matches = [&entry](const PackageFile& file) {
    return std::memcmp(entry->Current()->Md5, file.md5.data(), file.md5.size()) == 0;
  };
  // A change (or a new file) its package explains: its own line instead, no news for the
  // status, its values saved when updates are accepted.
  const auto by_package = [&](const PackageFile& file, bool is_new) {
    const InstalledPackage& package = context.packages()->PackageOf(file);
    const bool save = context.accept_package_updates() || database.ReplaceChanged();
    const std::string line = PackageLine(path, is_new ? kTextAddedByPackage : kTextChangedByPackage,
                                         package.name, package.version);
    counters.PackageChanges.fetch_add(1, std::memory_order_relaxed);
    if (!save) counters.PackageChangesNotSaved.fetch_add(1, std::memory_order_relaxed);
    if (ScanEvents* events = context.events())
      events->ChangedByPackage(*entry, package, is_new, save, line);
    if (save) (void)entry->AcceptCurrent();
    context.ScanLine(line, database.WriteReport());
  };
  // A file that is not what its package lists: told on every scan, a change for the
  // status whatever its baseline says.
  const auto mismatch = [&](const PackageFile& file) {
    const InstalledPackage& package = context.packages()->PackageOf(file);
    const std::string line = PackageLine(path, kTextPackageMismatch, package.name, package.version);
    counters.PackageMismatches.fetch_add(1, std::memory_order_relaxed);
    if (ScanEvents* events = context.events()) events->PackageMismatch(*entry, package, line);
    context.WarningLine(line, database.WriteReport());
  };

  if (added) {
    compute();
    if (abandoned()) return true;
    counters.FilesThisDrive.fetch_add(1, std::memory_order_relaxed);
    counters.FilesThisScan.fetch_add(1, std::memory_order_relaxed);
    // An unreadable new file has been told by the reader; it keeps no values, is not
    // added, and is found new again next time.
    if (!entry->CurrentValid()) {
      context.MarkIncomplete();
      return true;
    }
    // On a first scan every file is new: that is the baseline being made. On a drive
    // scanned before, a file that was not there is news, and it joins the baseline only
    // when the scan takes what it finds (an accepting scan, "Replace Changed Values").
    const bool news = database.LastScanStamp() != 0;
    if (const PackageFile* file = package_file()) {
      if (!matches(*file)) {
        mismatch(*file);
      } else if (news) {
        by_package(*file, true);
        return true;
      }
    }
    const bool stored = !news || database.ReplaceChanged();
    if (news) counters.AddedFiles.fetch_add(1, std::memory_order_relaxed);
    if (stored) (void)entry->AcceptCurrent();  // the values are there: it can not fail
    if (ScanEvents* events = context.events()) events->Added(*entry, stored);
    // A new set-user-id program or a file with capabilities says so in its line.
    const std::string marks =
        news
            ? NewFileMarks(entry->CurrentAttributes() ? &entry->CurrentAttributes()->file : nullptr)
            : std::string();
    context.InformationLine({ShownName(path), marks,
                             stored ? LoadText(kTextAdded) : LoadText(kTextNewNotAdded),
                             kLineEndPiece});
    return true;
  }

  compute();
  if (abandoned()) return true;
  counters.FilesThisDrive.fetch_add(1, std::memory_order_relaxed);
  counters.FilesThisScan.fetch_add(1, std::memory_order_relaxed);
  // An unreadable file was told once by the reader; it was not checked, and nothing
  // about it is compared (which would only try to read it again).
  if (!entry->CurrentValid()) {
    context.MarkIncomplete();
    return true;
  }
  // Attributes looked at for the first time are the file's baseline for them.
  (void)entry->AdoptAttributesAsBaseline();
  const uint32_t attributes = entry->AttributeChanges();
  const bool same = entry->ChecksumSame() && entry->SizeSame() && entry->DateSame();
  const PackageFile* file = package_file();
  const bool package_matches = file && matches(*file);
  if (file && !package_matches) mismatch(*file);
  if (same && attributes == 0) return true;
  // A package explains what it wrote, not a new mode, owner or capability.
  if (package_matches && attributes == 0) {
    by_package(*file, false);
    return true;
  }

  counters.ChangedFiles.fetch_add(1, std::memory_order_relaxed);
  const bool checksum = !entry->ChecksumSame();
  const bool size = !entry->SizeSame();
  const bool date = !entry->DateSame();
  constexpr std::string_view kComma = ",";
  constexpr std::string_view kExclamation = "!";
  const std::string_view none;

  // The name as every text line shows it; the events carry the exact bytes. The pieces
  // that differ follow, one comma between two.
  const std::string shown = ShownName(path);
  std::vector<std::string_view> head{shown};
  for (std::string_view piece : ChangePieces(checksum, size, date, attributes)) {
    if (head.size() > 1) head.push_back(kComma);
    head.push_back(piece);
  }
  head.push_back(kExclamation);
  const bool replace = database.ReplaceChanged();
  const std::string_view saved_piece =
      replace ? std::string_view(LoadText(kTextValuesSaved)) : none;
  if (ScanEvents* events = context.events()) {
    std::string line;
    for (std::string_view piece : head) line += piece;
    line += saved_piece;
    events->Changed(*entry, checksum, size, date, replace, line);
  }

  Channels& channels = context.channels();
  Channel& warnings = channels.Warnings();
  Channel& information = channels.Information();
  Channel& report = channels.Report();
  // Change lines are never dropped: all three locks without limit, in the fixed order.
  const MutexGuard warnings_held(warnings.Lock());
  const MutexGuard information_held(information.Lock());
  const MutexGuard report_held(report.Lock());
  const bool to_report = database.WriteReport() && context.report().IsOpen();
  // The information lines gathered before this one go first.
  if (ChannelGather* gather = context.gather()) gather->FlushHeld(information);
  WriteAll(warnings, head);
  WriteAll(information, head);
  if (to_report) WriteAll(report, head);
  // A change was found, so the file has just been read and its values are there.
  if (replace) (void)entry->AcceptCurrent();
  const std::string_view tail[] = {saved_piece, kLineEndPiece};
  WriteAll(warnings, tail);
  warnings.Data().Post();
  WriteAll(information, tail);
  information.Data().Post();
  if (to_report) {
    WriteAll(report, tail);
    report.Data().Post();
  }
  return true;
}

void RemoveMissingFiles(ScanContext& context, DriveDatabase& database, const Exclusions& excludes) {
  const bool remove = database.RemoveMissing();
  const bool to_report = database.WriteReport();
  ScanCounters& counters = context.counters();
  database.RemoveIf([&](FileEntry& entry) {
    // The walk met it (read or not): it is there.
    if (entry.ReadAttempted()) return false;
    if (!excludes.empty() && excludes.ExcludesFile(entry.Name())) return false;
    if (NamedFileExists(entry.Name())) return false;
    // A vanished file is a difference like a change, told whether its entry goes or not.
    counters.MissingFiles.fetch_add(1, std::memory_order_relaxed);
    if (ScanEvents* events = context.events()) events->Missing(entry, remove);
    if (!remove) {
      context.ScanLine(NotFoundLine(entry.Name()), to_report);
      return false;
    }
    context.ScanLine(MissingLine(entry.Name()), to_report);
    counters.RemovedFiles.fetch_add(1, std::memory_order_relaxed);
    return true;
  });
}

void ScanThread(ScanContext& context, const ScanSettings& settings, WindowPoster& poster) {
  {
    // Accepting saves every difference: changed values, new files, vanished entries.
    const uint32_t options = settings.accept
                                 ? settings.scan_options | kReplaceChanged | kRemoveMissing
                                 : settings.scan_options;
    DriveDatabase database(settings.drives.empty() ? 'C' : settings.drives[0],
                           DatabaseOptionsFor(options));
    const Exclusions excludes(settings.excludes);
    context.SetReadExtras({.attributes = true, .sha256 = settings.sha256});
    // Read once for the whole scan, beside the first drive's load and walk; on a host
    // without dpkg the scan goes on as without the check.
    std::optional<PackageSource> packages;
    if (settings.package_check) packages.emplace(settings.drives);
    if (database.IdlePriority())
      SetIdlePriority();
    else
      SetRegularPriority();
    database.SetExtensions(settings.extensions);

    ScanCounters& counters = context.counters();
    const bool to_report = database.WriteReport();
    std::vector<DatabaseDigests> digests;
    // A keyed seal is made and checked with the key; without it nothing is scanned, or
    // the databases would be saved with seals that the next keyed scan refuses.
    bool key_missing = false;
    if (!settings.seal_key_file.empty()) {
      std::string key;
      int error = 0;
      if (ReadKeyFile(settings.seal_key_file, &key, &error) == KeyFileResult::kOk) {
        database.SetSealKey(key);
        WipeSecret(&key);
      } else {
        context.WarningLine(SealKeyUnusableLine(settings.seal_key_file), to_report);
        counters.Incomplete.fetch_add(1, std::memory_order_relaxed);
        key_missing = true;
      }
    }
    // A value read as 0 may have switched off what the user meant to have checked.
    for (const std::string& line : settings.bad_values) {
      context.WarningLine(line, to_report);
      counters.Incomplete.fetch_add(1, std::memory_order_relaxed);
    }
    bool stopped = false;
    for (size_t i = 0; i < settings.drives.size() && !stopped && !key_missing; ++i) {
      const char letter = settings.drives[i];
      database.SetDrive(letter);
      ScanEvents* events = context.events();
      int lock_error = 0;
      const bool locked = LockUnlessStopped(context, database, to_report, &lock_error);
      if (!locked && lock_error == 0) {
        if (events) events->Terminated(letter);
        context.ScanLine(TerminatedLine(), to_report);
        counters.Incomplete.fetch_add(1, std::memory_order_relaxed);
        break;
      }
      // A drive whose root is gone (not mounted, mapped wrongly) would lose every entry
      // to the missing-file pass; a database read in part would show its other files as
      // new and, saved, lose their values; a drive that can not be locked would be
      // saved over a concurrent scan's or update's work. Such a drive is not walked and
      // its file is left alone; the line says why.
      std::string refused;
      bool accepted_outside = false;
      bool full = false;
      // Walked and read from before the database loads; checked once the drive is known
      // to be scanned, else let go unchecked.
      std::optional<DriveWalk> walk;
      if (!locked) {
        refused = LockFailedLine(database.LockFileName(), lock_error);
      } else {
        // Asked first: a drive that does not answer is not walked at all.
        const bool available =
            Env::Get().DriveAnswers(letter) && !Env::Get().DriveRootUnmounted(letter);
        if (available) {
          walk.emplace(context, database, "", FileVisitor{}, excludes);
          walk->StartAhead();
        }
        // Stamps are the drive's own: a drive without a database file has none.
        database.SetCreatedStamp(0);
        database.SetLastScanStamp(0);
        if (!database.Load()) {
          TellFullDrive(context, database);
          full = true;
        }
        if (!available) {
          refused = DriveUnavailableLine(letter);
        } else if (database.ReadError() != 0 || database.SealError() != 0) {
          // A seal that can not be read is no sign of an edit, but nothing to scan by.
          refused = DatabaseUnreadableLine(letter);
        } else if (database.Attributes() == DriveDatabase::AttributeState::kUnreadable) {
          // Saved over, it would lose every file's attributes; scanned against nothing,
          // a changed owner would pass.
          refused = AttributesUnreadableLine(letter);
        } else if (ChangedOutside(database)) {
          // Scanned and saved, a database someone edited would pass its edits off as
          // the baseline. Only an explicit accept takes it as it is.
          if (!settings.accept) {
            refused = ChangedOutsideLine(letter);
          } else if (database.Reseal()) {
            accepted_outside = true;
          } else {
            refused = DatabaseNotSavedLine(letter);
          }
        }
      }
      if (events) events->ScanStarted(letter);
      context.ScanLine(ScanStartedLine(letter, NowText()), to_report);
      if (accepted_outside) context.ScanLine(ChangedOutsideAcceptedLine(letter), to_report);
      // A database from before attributes were kept: its files' attributes become their
      // baseline now, once, instead of differences.
      if (refused.empty() && !full && database.Count() > 0 &&
          database.Attributes() == DriveDatabase::AttributeState::kNoFile)
        context.ScanLine(AttributesBaselineLine(letter), to_report);
      counters.FilesThisDrive.store(0, std::memory_order_relaxed);
      bool nothing_selected = false;
      context.SetPackages(packages ? &*packages : nullptr, letter, settings.accept_package_updates);
      const int32_t package_changes_before = counters.PackageChanges.load();
      if (refused.empty() && !full) {
        const size_t held = database.Count();
        const WalkCount walked = walk->Finish();
        full = walked.database_full;
        const bool ended = full || context.StopRequested();
        // An empty walk over a drive that had files is a drive not there (a mount
        // point with nothing mounted), never a drive whose files all went away.
        if (walked.found == 0 && held > 0 && !ended) refused = DriveUnavailableLine(letter);
        // Files there and none checked: an extension list that fits nothing on this
        // host must not pass for a clean scan.
        nothing_selected = walked.eligible > 0 && walked.selected == 0 && !ended;
      }
      if (walk) {
        walk.reset();
        ReturnFreedMemory();
      }
      if (!refused.empty()) context.WarningLine(refused, to_report);
      if (nothing_selected) {
        context.WarningLine(NothingSelectedLine(letter), to_report);
        counters.Incomplete.fetch_add(1, std::memory_order_relaxed);
      }
      const int32_t files = counters.FilesThisDrive.load(std::memory_order_relaxed);
      if (events) events->DriveEnded(letter, files);
      context.ScanLine(DriveClosingLine(letter, files), to_report);
      context.SetPackages(nullptr, 0, false);
      // After an upgrade: how many of the lines above were the packages'.
      if (const int32_t by_packages = counters.PackageChanges.load() - package_changes_before;
          by_packages > 0)
        context.ScanLine(ChangedByPackagesLine(letter, by_packages), to_report);
      // A drive that can not be finished ends the scan as a stop does.
      stopped = full || context.StopRequested();
      if (stopped) {
        // Nothing of this drive is saved: new entries and accepted values are dropped.
        if (events) events->Terminated(letter);
        context.ScanLine(TerminatedLine(), to_report);
        counters.Incomplete.fetch_add(1, std::memory_order_relaxed);
      } else if (!refused.empty()) {
        counters.Incomplete.fetch_add(1, std::memory_order_relaxed);
      } else {
        RemoveMissingFiles(context, database, excludes);
        database.SetLastScanStamp(PackTime(Env::Get().Now()));
        if (!database.Save()) {
          // The old file stays whole, but lines such as "New values saved." are now
          // untrue: say so rather than fail silently.
          context.WarningLine(DatabaseNotSavedLine(letter), to_report);
          counters.Incomplete.fetch_add(1, std::memory_order_relaxed);
        }
      }
      // What the database was and became, for a log kept elsewhere to chain night to
      // night: a change between two scans that nothing here could hide.
      if (locked) digests.push_back({letter, database.LoadedSha256(), database.SavedSha256()});
      if (locked) database.Unlock();
      if (settings.ends_process && (stopped || i + 1 == settings.drives.size()))
        database.LeaveToProcessEnd();
      else
        database.Clear();
    }
    for (const DatabaseDigests& d : digests) {
      if (ScanEvents* events = context.events())
        events->DatabaseDigests(d.drive, d.loaded, d.saved);
      context.ScanLine(DatabaseDigestLine(d.drive, d.loaded, d.saved), to_report);
    }
  }
  context.stop().Reset();
  if ((ScanStatus(context.counters()) & ~kStatusIncomplete) == 0)
    BeepNoChanges();
  else
    BeepChanges();
  poster.PostScanFinished();
}

}  // namespace vk
