// The scan thread in this process: drives in order, a stop in the middle, unreadable
// files, the closing sequence.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "database/drive_database.h"
#include "platform/env.h"
#include "platform/file_exists.h"
#include "platform/sync.h"
#include "platform/window_poster.h"
#include "scanner/channels.h"
#include "scanner/failure_output.h"
#include "scanner/scan.h"
#include "settings/scan_options.h"
#include "tests/scanner/channel_collector.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::ChannelCollector;
using testing::ReadFile;
using testing::TestEnv;
using testing::WriteFile;

// The tests' FaultEnv (opens and renames that fail) that also posts the stop event when
// a file of a chosen drive is opened or a chosen file is read, and hides a directory.
class ScanFaultEnv : public testing::FaultEnv {
 public:
  explicit ScanFaultEnv(const Env& base) : FaultEnv(base) { real_clock = true; }
  int OpenForRead(std::string_view path, std::unique_ptr<ReadableFile>* file) override {
    if (stop_drive && !path.empty() && path[0] == stop_drive) stop_event->Post();
    if (int error = FaultEnv::OpenForRead(path, file); error != 0 || path != stop_in_read)
      return error;
    *file = std::make_unique<StopInRead>(std::move(*file), this);
    return 0;
  }
  // A directory that may not be listed, whose entries may not be looked at either (a
  // directory of another user, mode 700).
  std::unique_ptr<DirectorySearch> FindFirst(std::string_view pattern, uint8_t mask,
                                             int* error) override {
    if (!unsearchable.empty() && pattern == unsearchable + "\\*") {
      if (error) *error = EACCES;
      return nullptr;
    }
    return PosixEnv::FindFirst(pattern, mask, error);
  }
  PathInfo Stat(std::string_view path) override {
    if (!unsearchable.empty() && path.starts_with(unsearchable + "\\")) {
      PathInfo info;
      info.error = EACCES;
      return info;
    }
    return PosixEnv::Stat(path);
  }
  std::string MountTablePath() const override { return mount_table; }
  EventSem* stop_event = nullptr;  // the scan's stop
  char stop_drive = 0;
  std::string unsearchable;
  std::string mount_table = "/nonexistent/fstab";
  std::string stop_in_read;  // its second read posts the stop event
  int reads_of_stopped = 0;

 private:
  class StopInRead : public ReadableFile {
   public:
    StopInRead(std::unique_ptr<ReadableFile> inner, ScanFaultEnv* env)
        : inner_(std::move(inner)), env_(env) {}
    int Read(void* buffer, size_t n, size_t* got) override {
      if (++env_->reads_of_stopped == 2) env_->stop_event->Post();
      return inner_->Read(buffer, n, got);
    }
    uint64_t Size() const override { return inner_->Size(); }
    uint32_t PackedTime() const override { return inner_->PackedTime(); }
    bool Attributes(FileAttributes* attributes) override { return inner_->Attributes(attributes); }
    int Close() override { return inner_->Close(); }

   private:
    std::unique_ptr<ReadableFile> inner_;
    ScanFaultEnv* env_;
  };
};

// The profile's bits reach the databases as the options they stand for, each on its own.
TEST(DatabaseOptionsForTest, EachBitOfTheProfileSetsItsOwnOption) {
  using Option = bool DatabaseOptions::*;
  const struct {
    uint32_t bit;
    Option option;
  } cases[] = {{kReplaceChanged, &DatabaseOptions::replace_changed},
               {kRemoveMissing, &DatabaseOptions::remove_missing},
               {kIdlePriority, &DatabaseOptions::idle_priority},
               {kUseMd5, &DatabaseOptions::use_md5},
               {kCreateReport, &DatabaseOptions::write_report}};
  for (const auto& c : cases) {
    const DatabaseOptions options = DatabaseOptionsFor(c.bit | kAllDrives);
    for (const auto& other : cases)
      EXPECT_EQ(options.*other.option, &other == &c) << c.bit << " sets " << other.bit;
  }
}

class ScanThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.AddDrive('D');
    env_.AddDrive('E');
    fault_ = std::make_unique<ScanFaultEnv>(env_.env());
    scoped_ = std::make_unique<ScopedEnv>(fault_.get());
    fault_->stop_event = &context_.stop();
  }

  struct Lines {
    std::vector<std::string> information, warnings;
    // The databases' digest lines at the scan's end, apart from the other lines.
    std::vector<std::string> digests;
  };

  Lines Scan(const std::string& drives, uint32_t options) {
    ScanSettings settings;
    settings.drives = drives;
    settings.scan_options = options;
    settings.extensions = {"EXE"};
    return Scan(settings);
  }

  Lines Scan(const ScanSettings& settings) {
    ChannelCollector info(channels_.Information());
    ChannelCollector warn(channels_.Warnings());
    context_.counters().ResetForScan();
    WaitingPoster poster;
    Thread thread;
    EXPECT_TRUE(thread.Start([&] { ScanThread(context_, settings, poster); }, kScanThreadStack));
    EXPECT_TRUE(poster.WaitForScan(20000));
    thread.Join();
    Lines lines{info.Stop(), warn.Stop(), {}};
    std::erase_if(lines.information, [&lines](const std::string& line) {
      if (!line.starts_with("Database of drive ")) return false;
      lines.digests.push_back(line);
      return true;
    });
    return lines;
  }

  bool DatabaseExists(char drive) {
    return FileExists(env_.Home() + "/VRKDB_" + std::string(1, drive) + ".DAT");
  }

  TestEnv env_;
  std::unique_ptr<ScanFaultEnv> fault_;
  std::unique_ptr<ScopedEnv> scoped_;
  Channels channels_;
  ChecksumReader reader_{ChecksumReader::ChooseReadBufferSize(0)};
  ScanContext context_{channels_, reader_};
};

// The scan-started lines carry the time; everything after the drive is cut off here.
std::vector<std::string> WithoutTimes(std::vector<std::string> lines) {
  for (std::string& l : lines)
    if (l.starts_with("Scan started for drive ")) l = l.substr(0, 25);
  return lines;
}

TEST_F(ScanThreadTest, AStopDuringTheSecondOfThreeDrivesSavesOnlyTheFirst) {
  WriteFile(env_.DriveRoot('C') + "/c.exe", "c");
  WriteFile(env_.DriveRoot('D') + "/d1.exe", "d1");
  WriteFile(env_.DriveRoot('D') + "/d2.exe", "d2");
  WriteFile(env_.DriveRoot('E') + "/e.exe", "e");
  fault_->stop_drive = 'D';
  // The stop comes at an opening: read by this thread, so that the opening happens
  // during the check of a file (files read ahead are the pipeline's own tests).
  testing::ScopedVariable one_thread("VARKOLEN_JOBS", "1");
  const Lines lines = Scan("CDE", 0);
  ASSERT_EQ(lines.information.size(), 6u);
  EXPECT_EQ(WithoutTimes(lines.information)[0], "Scan started for drive C:");
  EXPECT_EQ(lines.information[1], "C:\\c.exe added to database.");
  EXPECT_EQ(lines.information[2], "Scan for drive C: ends. 1 files processed.");
  EXPECT_EQ(WithoutTimes(lines.information)[3], "Scan started for drive D:");
  // The file being opened when the stop came is abandoned, no other one is begun.
  EXPECT_EQ(lines.information[4], "Scan for drive D: ends. 0 files processed.");
  EXPECT_EQ(lines.information[5], "Execution terminated!");
  EXPECT_TRUE(lines.warnings.empty());
  EXPECT_TRUE(DatabaseExists('C'));
  EXPECT_FALSE(DatabaseExists('D'));
  EXPECT_FALSE(DatabaseExists('E'));
  EXPECT_EQ(context_.counters().Incomplete.load(), 1);
  EXPECT_EQ(context_.stop().PostCount(), 0u);  // reset at the end of the scan
}

// A stop that comes while a large file is read does not wait for the rest of it: the
// file is neither counted nor reported, new or known, and its drive saves nothing.
TEST_F(ScanThreadTest, AStopDuringALargeFileAbandonsIt) {
  const std::string big = env_.DriveRoot('D') + "/big.exe";
  const std::string db = env_.Home() + "/VRKDB_D.DAT";
  WriteFile(big, std::string(3 << 20, 'x'));
  Scan("D", 0);  // big.exe is known from here on
  const std::string saved = ReadFile(db);
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known);
    WriteFile(big, std::string((3 << 20) + 1, 'y'));  // changed, or new with a fresh database
    if (!known) {
      // A new baseline: the database and its seal go.
      ASSERT_EQ(::unlink(db.c_str()), 0);
      ASSERT_EQ(::unlink((env_.Home() + "/VRKDB_D.SEA").c_str()), 0);
    }
    fault_->stop_in_read = "D:\\big.exe";
    fault_->reads_of_stopped = 0;
    const Lines lines = Scan("D", 0);
    EXPECT_EQ(fault_->reads_of_stopped, 2) << "read on after the stop";
    ASSERT_EQ(lines.information.size(), 3u);
    EXPECT_EQ(lines.information[1], "Scan for drive D: ends. 0 files processed.");
    EXPECT_EQ(lines.information[2], "Execution terminated!");
    EXPECT_TRUE(lines.warnings.empty());
    EXPECT_EQ(context_.counters().ChangedFiles.load(), 0);
    EXPECT_EQ(context_.counters().FilesThisScan.load(), 0);
    if (known) {
      EXPECT_EQ(ReadFile(db), saved);
    } else {
      EXPECT_FALSE(DatabaseExists('D'));
    }
  }
}

// On the fake clock, with another program holding drive D's lock file: the scan tells
// the wait once it has lasted more than half a second, and a stop ends it.
TEST_F(ScanThreadTest, AStopEndsAScanThatWaitsForAnotherProgramsDriveLock) {
  WriteFile(env_.DriveRoot('C') + "/c.exe", "c");
  WriteFile(env_.DriveRoot('D') + "/d.exe", "d");
  fault_->SetLock(env_.Home() + "/VRKDB_D.LCK", LockTry::kHeldByAnother);
  fault_->fake_clock = true;

  ChannelCollector info(channels_.Information());
  ScanSettings settings;
  settings.drives = "CD";
  settings.extensions = {"EXE"};
  context_.counters().ResetForScan();
  WaitingPoster poster;
  Thread thread;
  ASSERT_TRUE(thread.Start([&] { ScanThread(context_, settings, poster); }, kScanThreadStack));
  // Drive C is scanned and saved; then the scan waits for D's lock, and says so once
  // the clock has passed half a second of it.
  int waited_ms = 0;
  while (context_.DriveWaitedFor() != 'D') {
    ASSERT_LT(waited_ms, 2000) << "the wait was never told";
    ASSERT_TRUE(fault_->clock.AdvanceWhenWaiting(100));
    if (DatabaseExists('C')) waited_ms += 100;
  }
  EXPECT_TRUE(DatabaseExists('C'));
  EXPECT_GT(waited_ms, 500);
  EXPECT_FALSE(poster.WaitForScan(0));
  context_.stop().Post();
  ASSERT_TRUE(fault_->clock.AdvanceWhenWaiting(1000));
  poster.WaitForScan();  // the stop ends the wait
  thread.Join();
  EXPECT_EQ(context_.DriveWaitedFor(), '\0');
  const std::vector<std::string> lines = info.Stop();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "Scan for drive C: ends. 1 files processed.");
  EXPECT_EQ(lines[3], "Waiting for drive D:, which another scan is using...");
  EXPECT_EQ(lines[4], "Stopped while waiting for drive D:, which another scan is using.");
  EXPECT_EQ(lines[5], "Execution terminated!");
  EXPECT_TRUE(lines[6].starts_with("Database of drive C: SHA-256 - as loaded, ")) << lines[6];
  EXPECT_FALSE(DatabaseExists('D'));
  EXPECT_EQ(context_.counters().Incomplete.load(), 1);
}

// The window scans a profile with a value that is not a number as the rest of it says,
// and tells the value first.
TEST_F(ScanThreadTest, AProfileValueThatIsNotANumberIsToldAndLeavesTheScanIncomplete) {
  WriteFile(env_.DriveRoot('C') + "/a.exe", "a");
  ScanSettings settings;
  settings.drives = "C";
  settings.bad_values = {"The profile value ScanOptions=sixteen is not a number."};
  const Lines lines = Scan(settings);
  EXPECT_EQ(lines.warnings, settings.bad_values);
  EXPECT_EQ(lines.information.size(), 3u);  // started, added, ends, and nothing more
  EXPECT_EQ(ScanStatus(context_.counters()), kStatusIncomplete);
  EXPECT_TRUE(DatabaseExists('C'));
}

TEST_F(ScanThreadTest, AnEmptyDriveListStillFinishes) {
  const Lines lines = Scan("", 0);
  EXPECT_TRUE(lines.information.empty());
  EXPECT_TRUE(lines.warnings.empty());
}

TEST_F(ScanThreadTest, AnUnreadableFileIsToldOnceAndNeitherChangedNorAdded) {
  WriteFile(env_.DriveRoot('C') + "/old.exe", "old");
  Scan("C", 0);
  fault_->Clear();
  fault_->For("C:\\old.exe").open_error = EACCES;
  const std::string access = "C:\\old.exe can not be accessed. Error code: 13";
  Lines lines = Scan("C", 0);
  EXPECT_EQ(lines.warnings, std::vector<std::string>{access});
  EXPECT_EQ(context_.counters().ChangedFiles.load(), 0);
  // Not changed, but not checked either.
  EXPECT_EQ(ScanStatus(context_.counters()), kStatusIncomplete);

  // A new unreadable file: told once, not added, nothing stored for it.
  WriteFile(env_.DriveRoot('C') + "/new.exe", "new");
  fault_->Clear();
  fault_->For("C:\\new.exe").open_error = EACCES;
  const std::string before = ReadFile(env_.Home() + "/VRKDB_C.DAT");
  lines = Scan("C", 0);
  EXPECT_EQ(lines.warnings,
            std::vector<std::string>{"C:\\new.exe can not be accessed. Error code: 13"});
  for (const std::string& line : lines.information)
    EXPECT_EQ(line.find("added"), std::string::npos) << line;
  EXPECT_EQ(ScanStatus(context_.counters()), kStatusIncomplete);
  EXPECT_EQ(ReadFile(env_.Home() + "/VRKDB_C.DAT").substr(8), before.substr(8));
  // Readable again, it is a new file like any other: news, until a scan takes it in.
  fault_->Clear();
  for (int scan = 0; scan < 2; ++scan) {
    lines = Scan("C", 0);
    EXPECT_EQ(lines.information[1], "C:\\new.exe is new; not added to database.");
    EXPECT_EQ(ScanStatus(context_.counters()), kStatusNewFiles);
  }
  lines = Scan("C", kReplaceChanged);
  EXPECT_EQ(lines.information[1], "C:\\new.exe added to database.");
  EXPECT_EQ(ScanStatus(context_.counters()), kStatusNewFiles);
  Scan("C", 0);
  EXPECT_EQ(ScanStatus(context_.counters()), kScanClean);
}

TEST_F(ScanThreadTest, ADirectoryThatCannotBeSearchedIsToldAndItsEntriesStay) {
  WriteFile(env_.DriveRoot('C') + "/top.exe", "t");
  WriteFile(env_.DriveRoot('C') + "/sub/inner.exe", "i");
  Scan("C", 0);
  const std::string db = env_.Home() + "/VRKDB_C.DAT";
  // The same write time, so that only what the content changed shows however long the
  // first scan took.
  const std::string inner = env_.DriveRoot('C') + "/sub/inner.exe";
  const auto written = std::filesystem::last_write_time(inner);
  WriteFile(inner, "tampered");
  std::filesystem::last_write_time(inner, written);
  fault_->unsearchable = "C:\\sub";
  const Lines lines = Scan("C", kRemoveMissing);
  EXPECT_EQ(lines.warnings,
            std::vector<std::string>{"C:\\sub can not be searched. Error code: 13"});
  EXPECT_EQ(ScanStatus(context_.counters()), kStatusIncomplete);
  // Its entry could not be looked at: it is kept, not removed as missing.
  DriveDatabase database('C');
  fault_->unsearchable.clear();
  EXPECT_TRUE(database.Load());
  size_t index = 0;
  EXPECT_TRUE(database.Search("C:\\sub\\inner.exe", &index));
  for (const std::string& line : lines.information)
    EXPECT_EQ(line.find("not found"), std::string::npos) << line;
  // Searchable again, the change shows.
  EXPECT_EQ(Scan("C", 0).warnings,
            std::vector<std::string>{"C:\\sub\\inner.exe checksum changed, size changed!"});
}

// A root that the mount table lists but where nothing is mounted, and a walk that finds
// no file at all on a drive whose database has entries: both are drives not there.
TEST_F(ScanThreadTest, AnEmptyOrUnmountedDriveNeverEmptiesItsBaseline) {
  const std::string db = env_.Home() + "/VRKDB_D.DAT";
  const std::string drive_gone = "Drive D: can not be searched; its database is left unchanged.";
  WriteFile(env_.DriveRoot('D') + "/d.exe", "d");
  Scan("D", 0);
  const std::string saved = ReadFile(db);

  fault_->mount_table = env_.dir() / "fstab";
  WriteFile(fault_->mount_table,
            "# a comment\nUUID=1234  " + env_.DriveRoot('D') + "/  ext4 defaults 0 2\n");
  Lines lines = Scan("D", kRemoveMissing);
  EXPECT_EQ(lines.warnings, std::vector<std::string>{drive_gone});
  EXPECT_EQ(lines.information.at(1), "Scan for drive D: ends. 0 files processed.");
  EXPECT_EQ(ScanStatus(context_.counters()), kStatusIncomplete);
  EXPECT_EQ(ReadFile(db), saved);

  fault_->mount_table = "/nonexistent/fstab";
  ASSERT_EQ(::unlink((env_.DriveRoot('D') + "/d.exe").c_str()), 0);
  lines = Scan("D", kRemoveMissing);
  EXPECT_EQ(lines.warnings, std::vector<std::string>{drive_gone});
  EXPECT_EQ(ScanStatus(context_.counters()), kStatusIncomplete);
  EXPECT_EQ(ReadFile(db), saved);

  // A drive that still holds a file, of any kind, is there: the vanished one goes. That
  // the extension list selects none of its files is told, and checks nothing.
  WriteFile(env_.DriveRoot('D') + "/notes.txt", "n");
  lines = Scan("D", kRemoveMissing);
  EXPECT_EQ(lines.warnings,
            std::vector<std::string>{"Drive D: holds files, but the extension list "
                                     "selects none of them; nothing on it was checked."});
  EXPECT_EQ(lines.information.at(2), "D:\\d.exe not found. File removed from database.");
  EXPECT_EQ(ScanStatus(context_.counters()), kStatusMissingFiles | kStatusIncomplete);
  // And an empty drive with an empty database is simply empty.
  ASSERT_EQ(::unlink((env_.DriveRoot('D') + "/notes.txt").c_str()), 0);
  lines = Scan("D", kRemoveMissing);
  EXPECT_TRUE(lines.warnings.empty());
  EXPECT_EQ(ScanStatus(context_.counters()), kScanClean);
}

TEST_F(ScanThreadTest, ALockFileThatCannotBeUsedLeavesItsDriveUnscanned) {
  WriteFile(env_.DriveRoot('C') + "/c.exe", "c");
  WriteFile(env_.DriveRoot('D') + "/d.exe", "d");
  Scan("D", 0);
  const std::string db = env_.Home() + "/VRKDB_D.DAT";
  const std::string saved = ReadFile(db);
  WriteFile(env_.DriveRoot('D') + "/new.exe", "n");
  const std::string lock = env_.Home() + "/VRKDB_D.LCK";
  struct Case {
    const char* what;
    int error;
  } cases[] = {{"a directory", EISDIR}, {"a link", ELOOP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(lock.c_str());
    ::rmdir(lock.c_str());
    if (c.error == EISDIR)
      ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
    else
      ASSERT_EQ(::symlink((env_.dir() / "elsewhere").c_str(), lock.c_str()), 0);
    const Lines lines = Scan("CD", kRemoveMissing);
    EXPECT_EQ(lines.warnings, std::vector<std::string>{lock +
                                                       " can not be locked; its drive is left "
                                                       "unchanged. Error code: " +
                                                       std::to_string(c.error)});
    ASSERT_FALSE(lines.information.empty());
    EXPECT_EQ(lines.information.back(), "Scan for drive D: ends. 0 files processed.");
    EXPECT_EQ(ScanStatus(context_.counters()), kStatusIncomplete);
    EXPECT_EQ(ReadFile(db), saved);
    EXPECT_TRUE(DatabaseExists('C'));
  }
  EXPECT_FALSE(std::filesystem::exists(env_.dir() / "elsewhere"));  // the link was not followed
}

TEST_F(ScanThreadTest, ADriveWhoseRootIsGoneKeepsItsDatabase) {
  WriteFile(env_.DriveRoot('D') + "/d.exe", "d");
  Scan("D", 0);
  const std::string db = env_.Home() + "/VRKDB_D.DAT";
  const std::string saved = ReadFile(db);
  // The root goes away (an unmounted disk, say); a drive never mapped is the same.
  ASSERT_EQ(::unlink((env_.DriveRoot('D') + "/d.exe").c_str()), 0);
  ASSERT_EQ(::rmdir(env_.DriveRoot('D').c_str()), 0);
  for (const std::string drives : {"D", "Q"}) {
    SCOPED_TRACE(drives);
    const Lines lines = Scan(drives, kRemoveMissing);
    ASSERT_EQ(lines.information.size(), 2u);
    EXPECT_EQ(lines.information[1], "Scan for drive " + drives + ": ends. 0 files processed.");
    EXPECT_EQ(lines.warnings, std::vector<std::string>{"Drive " + drives +
                                                       ": can not be searched; its database is "
                                                       "left unchanged."});
    EXPECT_EQ(context_.counters().Incomplete.load(), 1);
  }
  EXPECT_EQ(ReadFile(db), saved);  // the missing-file pass did not empty it
  EXPECT_FALSE(DatabaseExists('Q'));
}

TEST_F(ScanThreadTest, ADatabaseThatCannotBeSavedIsReportedAndCounted) {
  WriteFile(env_.DriveRoot('C') + "/a.exe", "a");
  WriteFile(env_.DriveRoot('D') + "/d.exe", "d");
  fault_->For(env_.Home() + "/VRKDB_C.DAT").rename_error = EIO;
  const Lines lines = Scan("CD", 0);
  EXPECT_EQ(lines.warnings, std::vector<std::string>{
                                "The database of drive C: can not be saved; it keeps the values "
                                "of the last scan."});
  EXPECT_EQ(context_.counters().Incomplete.load(), 1);
  EXPECT_TRUE(DatabaseExists('D'));  // the next drive is scanned and saved as usual
}

TEST_F(ScanThreadTest, ADatabaseThatCannotBeReadIsLeftAloneAndItsDriveIsNotScanned) {
  WriteFile(env_.DriveRoot('C') + "/a.exe", "a");
  WriteFile(env_.DriveRoot('C') + "/b.exe", "b");
  WriteFile(env_.DriveRoot('D') + "/d.exe", "d");
  Scan("C", 0);
  const std::string db = env_.Home() + "/VRKDB_C.DAT";
  const std::string saved = ReadFile(db);
  WriteFile(env_.DriveRoot('C') + "/new.exe", "n");

  fault_->Clear();
  fault_->For(db).open_error = EACCES;
  // The drive is walked while its database loads: what that walk met is never told.
  WriteFile(env_.DriveRoot('C') + "/sub/inner.exe", "i");
  fault_->unsearchable = "C:\\sub";
  const Lines lines = Scan("CD", kRemoveMissing);
  const std::string unreadable = "The database of drive C: can not be read; it is left unchanged.";
  EXPECT_EQ(lines.warnings, std::vector<std::string>{unreadable});
  ASSERT_GE(lines.information.size(), 3u);
  EXPECT_EQ(WithoutTimes(lines.information)[0], "Scan started for drive C:");
  EXPECT_EQ(lines.information[1], "Scan for drive C: ends. 0 files processed.");
  EXPECT_EQ(WithoutTimes(lines.information)[2], "Scan started for drive D:");
  EXPECT_EQ(ReadFile(db), saved);  // neither emptied by the missing-file pass nor rewritten
  EXPECT_EQ(context_.counters().Incomplete.load(), 1);
  EXPECT_TRUE(DatabaseExists('D'));

  // Readable again: the old values are all there and only the new files are new.
  fault_->Clear();
  fault_->unsearchable.clear();
  const Lines again = Scan("C", 0);
  ASSERT_EQ(again.information.size(), 4u);
  EXPECT_EQ(again.information[1], "C:\\new.exe is new; not added to database.");
  EXPECT_EQ(again.information[2], "C:\\sub\\inner.exe is new; not added to database.");
  EXPECT_EQ(again.information[3], "Scan for drive C: ends. 4 files processed.");
}

TEST_F(ScanThreadTest, AVanishedFileWithWildcardsInItsNameIsRemovedThoughOthersMatchIt) {
  // Host names may hold "*" and "?"; another file that the name matches as a mask
  // must not keep the vanished one in the database.
  for (const char* name : {"a?.exe", "ab.exe", "b*.exe", "bcd.exe"})
    WriteFile(env_.DriveRoot('C') + "/" + name, name);
  Scan("C", 0);
  ASSERT_EQ(::unlink((env_.DriveRoot('C') + "/a?.exe").c_str()), 0);
  ASSERT_EQ(::unlink((env_.DriveRoot('C') + "/b*.exe").c_str()), 0);
  Scan("C", kRemoveMissing);

  DriveDatabase database('C');
  EXPECT_TRUE(database.Load());
  std::vector<std::string> names;
  for (size_t i = 0; i < database.Count(); ++i) names.emplace_back(database.At(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"C:\\ab.exe", "C:\\bcd.exe"}));
}

TEST_F(ScanThreadTest, AnEntryListThatCannotGrowEndsTheDriveWithAWarning) {
  for (const char* name : {"a.exe", "b.exe", "c.exe"})
    WriteFile(env_.DriveRoot('C') + "/" + name, "x");
  ChannelCollector info(channels_.Information());
  ChannelCollector warn(channels_.Warnings());
  DriveDatabase database('C');
  database.SetMaxEntriesForTesting(1);
  const WalkCount walked = ScanDirectory(context_, database, "");
  EXPECT_TRUE(walked.database_full);
  EXPECT_FALSE(context_.StopRequested()) << "a full database is no stop of the user's";
  EXPECT_EQ(database.Count(), 1u);
  EXPECT_EQ(warn.Stop(), std::vector<std::string>{
                             "The database of drive C: can not hold more files; the scan ends."});
  EXPECT_EQ(info.Stop().size(), 1u);  // the one file that went in
}

}  // namespace
}  // namespace vk
