// DriveDatabase: the file format, loading damaged files, saving safely, find-or-add,
// the entry limit and the drive locks.
#include "database/drive_database.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "database/drive_locks.h"
#include "platform/local_time.h"
#include "platform/sync.h"
#include "tests/database/db_test_util.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::Le32;
using testing::Record;
using testing::Values;

// The fixture gives each test a home directory of its own, and DriveDatabase objects made in a
// test work there through fault_. PutDb and DbBytes go to the file directly, past the database, so
// tests can plant bytes and check them exactly.
class DriveDatabaseTest : public ::testing::Test {
 protected:
  std::string DbPath(char letter = 'C') const {
    return env_.Home() + "/VRKDB_" + std::string(1, letter) + ".DAT";
  }
  void PutDb(std::string_view bytes) { testing::WriteFile(DbPath(), bytes); }
  std::string DbBytes() const { return testing::ReadFile(DbPath()); }
  static std::vector<std::string> Names(DriveDatabase& db) {
    std::vector<std::string> names;
    // Reading by position shows entries just added by FindOrAdd in their sorted place, so callers
    // need no Merge before they compare names.
    for (size_t i = 0; i < db.Count(); ++i) names.emplace_back(db.At(i)->Name());
    return names;
  }
  std::vector<std::string> HomeFiles() const {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(env_.Home()))
      files.push_back(e.path().filename().string());
    return files;
  }

  // fault_ refers to the environment inside env_, and scoped_ puts fault_ in use, so they must be
  // declared in this order and are undone in reverse.
  testing::TestEnv env_;
  testing::FaultEnv fault_{env_.env()};
  ScopedEnv scoped_{&fault_};
};

TEST_F(DriveDatabaseTest, ConstructionTakesOptionsAndFileName) {
  DriveDatabase db('C', {.replace_changed = true, .idle_priority = true, .write_report = true});
  EXPECT_TRUE(db.ReplaceChanged());
  EXPECT_FALSE(db.RemoveMissing());
  EXPECT_TRUE(db.IdlePriority());
  EXPECT_FALSE(db.UseMd5());
  EXPECT_TRUE(db.WriteReport());
  EXPECT_EQ(db.CreatedStamp(), 0u);
  EXPECT_EQ(db.LastScanStamp(), 0u);
  EXPECT_EQ(db.DatabaseFileName(), DbPath('C'));
  // The file name follows the drive letter, so a later Load or Save would go to the other drive's
  // file.
  db.SetDrive('D');
  EXPECT_EQ(db.DriveLetter(), 'D');
  EXPECT_EQ(db.DatabaseFileName(), DbPath('D'));

  DriveDatabase other('C', {.remove_missing = true, .use_md5 = true});
  EXPECT_TRUE(other.RemoveMissing());
  EXPECT_TRUE(other.UseMd5());
  EXPECT_FALSE(other.ReplaceChanged());
}

TEST_F(DriveDatabaseTest, SaveWritesStampsAndSortedRecords) {
  const ValuesRecord a = Values(0x2B956CA3, 1234567, 0xABCDEF, 0x11);
  const ValuesRecord b = Values(0x00210000, 0, 0xFFFFFFFF, 0x00);
  const ValuesRecord c = Values(0x12345678, -5, 0x1, 0xFE);
  DriveDatabase db('C', {.use_md5 = true});
  // Found in walk order; the file holds them in byte order: "." < "B" < "\" < "a".
  db.FindOrAdd("C:\\a.exe")->SetSaved(c);
  db.FindOrAdd("C:\\A\\X.EXE")->SetSaved(b);
  // This entry has no saved values, so it does not appear in the expected bytes.
  db.FindOrAdd("C:\\NOSAVED.EXE");
  db.FindOrAdd("C:\\AB.EXE")->SetSaved(a);
  db.FindOrAdd("C:\\A.EXE")->SetSaved(b);
  db.SetLastScanStamp(0x87654321);
  ASSERT_TRUE(db.Save());

  // A new database has a created stamp of 0, and the first Save sets it from the environment's
  // clock, which stands still here and can be packed again for comparison.
  const uint32_t created = PackTime(fault_.now);
  EXPECT_EQ(db.CreatedStamp(), created);
  const std::string expected = Le32(created) + Le32(0x87654321) + Record("C:\\A.EXE", b) +
                               Record("C:\\AB.EXE", a) + Record("C:\\A\\X.EXE", b) +
                               Record("C:\\a.exe", c);
  EXPECT_EQ(DbBytes(), expected);
  std::vector<std::string> files = HomeFiles();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"VRKDB_C.DAT", "VRKDB_C.SEA"}));  // the database and its seal
}

TEST_F(DriveDatabaseTest, EmptyDatabaseIsEightBytesAndCreatedStampIsKept) {
  DriveDatabase db('C');
  ASSERT_TRUE(db.Save());
  const uint32_t first = PackTime(fault_.now);
  EXPECT_EQ(DbBytes(), Le32(first) + Le32(0));

  db.FindOrAdd("C:\\UNREAD.EXE");  // nothing saved for it: not written
  // The clock moves on so that a second stamping would show: the created stamp has to stay that of
  // the first save.
  fault_.now.year = 2005;
  ASSERT_TRUE(db.Save());
  EXPECT_EQ(db.CreatedStamp(), first);
  EXPECT_EQ(DbBytes(), Le32(first) + Le32(0));
}

// Names as long as a host path may be are kept whole (the old bound of 255 is gone);
// one longer than any host path is not written, so the file stays loadable.
TEST_F(DriveDatabaseTest, NamesUpToTheHostsPathLimitAreKeptLongerOnesAreNotWritten) {
  // The prefix "C:\" takes 3 characters, so this name has exactly kMaxNameLength of them. The L
  // name below has one more and is the one left out of the file, while Save still succeeds.
  const std::string longest = "C:\\" + std::string(kMaxNameLength - 3, 'M');
  DriveDatabase db('C');
  db.FindOrAdd("C:\\" + std::string(kMaxNameLength - 2, 'L'))->SetSaved(Values(1, 1, 1));
  db.FindOrAdd(longest)->SetSaved(Values(2, 2, 2));
  db.FindOrAdd("C:\\" + std::string(256, 'N'))->SetSaved(Values(4, 4, 4));
  db.FindOrAdd("C:\\Z")->SetSaved(Values(3, 3, 3));
  ASSERT_TRUE(db.Save());
  DriveDatabase back('C');
  ASSERT_TRUE(back.Load());
  EXPECT_EQ(back.ReadError(), 0);
  EXPECT_EQ(Names(back),
            (std::vector<std::string>{longest, "C:\\" + std::string(256, 'N'), "C:\\Z"}));
  // The record of the longest name: its 32-bit length, the name, the values.
  const std::string bytes = DbBytes();
  const size_t at = bytes.find(longest);
  ASSERT_NE(at, std::string::npos);
  // The length stands directly before the name, so its four bytes begin at - 4.
  EXPECT_EQ(bytes.substr(at - 4, 4), Le32(static_cast<uint32_t>(kMaxNameLength)));
}

TEST_F(DriveDatabaseTest, RoundTripGivesSavedValuesAndNoCurrent) {
  {
    DriveDatabase db('C');
    db.FindOrAdd("C:\\ONE")->SetSaved(Values(1, 2, 3, 4));
    db.FindOrAdd("C:\\TWO")->SetSaved(Values(5, 6, 7, 8));
    db.SetLastScanStamp(99);
    ASSERT_TRUE(db.Save());
  }
  DriveDatabase db('C', {.use_md5 = true});
  ASSERT_TRUE(db.Load());
  EXPECT_EQ(db.LastScanStamp(), 99u);
  ASSERT_EQ(Names(db), (std::vector<std::string>{"C:\\ONE", "C:\\TWO"}));
  const FileEntry* two = db.At(1);
  ASSERT_NE(two->Saved(), nullptr);
  EXPECT_EQ(std::memcmp(two->Saved(), &static_cast<const ValuesRecord&>(Values(5, 6, 7, 8)), 32),
            0);
  EXPECT_EQ(two->Current(), nullptr);
  EXPECT_FALSE(two->CurrentValid());
  // The MD5 choice is not read from the file: the entries were saved by a database without it and
  // take it from the one that loads them.
  EXPECT_TRUE(two->UseMd5());
}

TEST_F(DriveDatabaseTest, LoadWithoutFileLeavesDatabaseAndStamps) {
  DriveDatabase db('C');
  db.SetCreatedStamp(11);
  db.SetLastScanStamp(22);
  // A missing file is the normal state of a drive never saved, so Load succeeds and must not reset
  // stamps set earlier.
  EXPECT_TRUE(db.Load());
  EXPECT_EQ(db.Count(), 0u);
  EXPECT_EQ(db.CreatedStamp(), 11u);
  EXPECT_EQ(db.LastScanStamp(), 22u);
}

TEST_F(DriveDatabaseTest, AHeaderAloneIsAnEmptyDatabase) {
  PutDb(Le32(111) + Le32(222));
  DriveDatabase db('C');
  EXPECT_TRUE(db.Load());
  EXPECT_EQ(db.ReadError(), 0);
  EXPECT_EQ(db.Count(), 0u);
  EXPECT_EQ(db.CreatedStamp(), 111u);
  EXPECT_EQ(db.LastScanStamp(), 222u);
}

TEST_F(DriveDatabaseTest, ShortValuesBlockAndEmptyName) {
  // Values length 16: time, size and CRC, no digest.
  std::string short_values =
      Le32(3) + "C:A" + Le32(16) + Le32(0x1111) + Le32(0x2222) + Le32(0x3333);
  // The values length counts its own four bytes: 16 covers the length, time, size and CRC. The
  // empty name sorts before all others, so its record has to come first.
  PutDb(Le32(1) + Le32(2) + Record("", Values(9, 9, 9, 9)) + short_values);
  DriveDatabase db('C');
  ASSERT_TRUE(db.Load());
  ASSERT_EQ(Names(db), (std::vector<std::string>{"", "C:A"}));
  const ValuesRecord* v = db.At(1)->Saved();
  ASSERT_NE(v, nullptr);
  // In memory the record has its full size again, whatever length the file gave, and the absent
  // digest reads as zeros.
  EXPECT_EQ(v->RecordSize, 32u);
  EXPECT_EQ(v->FileTime, 0x1111u);
  EXPECT_EQ(v->FileSize, 0x2222);
  EXPECT_EQ(v->Crc32, 0x3333u);
  EXPECT_EQ(db.At(1)->SavedMd5Text(), std::string(32, '0'));
  // Starts at 99, so that 0 can only have come from Search.
  size_t index = 99;
  EXPECT_TRUE(db.Search("", &index));
  EXPECT_EQ(index, 0u);
}

// A file that does not parse whole is refused: nothing of it is taken (entries and
// stamps stay as they were), and ReadError says why.
TEST_F(DriveDatabaseTest, AFileThatDoesNotParseWholeIsRefused) {
  const std::string header = Le32(5) + Le32(6);
  // A valid record stands before most of the faults below, so a loader that kept what it had read
  // up to the fault would show C:\GOOD.
  const std::string good = Record("C:\\GOOD", Values(1, 2, 3, 4));
  const std::string after = Record("C:\\LATER", Values(1, 2, 3, 4));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"header cut short", Le32(5) + "\x01\x02"},
      {"name length 256",
       header + good + Le32(256) + std::string(256, 'N') + Le32(32) + std::string(28, 'v') + after},
      {"huge name length", header + good + Le32(0xFFFFFFFF) + std::string(300, 'N')},
      {"values length 3", header + good + Le32(1) + "X" + Le32(3) + std::string(28, 'v') + after},
      {"values length 0", header + good + Le32(1) + "X" + Le32(0) + after},
      {"values length 33", header + good + Le32(1) + "X" + Le32(33) + std::string(60, 'v')},
      {"values length huge",
       header + good + Le32(1) + "X" + Le32(0x80000000) + std::string(60, 'v')},
      {"cut in the name length", header + good + "\x05\x00"},
      {"cut in the name", header + good + Le32(10) + "ABC"},
      {"cut in the values length", header + good + Le32(1) + "X" + "\x20"},
      {"cut in the values", header + good + Le32(1) + "X" + Le32(32) + std::string(10, 'v')},
      {"last record cut by 5 bytes",
       (header + good + after).substr(0, (header + good + after).size() - 5)},
      {"names descending", header + after + good},
      {"a name twice", header + good + good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutDb(c.bytes);
    DriveDatabase db('C');
    // The stamp and the held entry are there to be lost: had the header been taken, the stamps
    // would be 5 and 6, not 0 and 77.
    db.SetLastScanStamp(77);
    db.FindOrAdd("C:\\HELD");
    // A malformed file does not make Load return false; the caller has to ask ReadError.
    EXPECT_TRUE(db.Load());
    EXPECT_EQ(db.ReadError(), kDatabaseMalformed);
    EXPECT_EQ(Names(db), std::vector<std::string>{"C:\\HELD"});
    EXPECT_EQ(db.CreatedStamp(), 0u);
    EXPECT_EQ(db.LastScanStamp(), 77u);
    // Refusing a file must not change it on disk.
    EXPECT_EQ(DbBytes(), c.bytes);
  }
}

TEST_F(DriveDatabaseTest, LoadTwiceWithoutClearGivesTwoRunsFileInFront) {
  PutDb(Le32(0) + Le32(0) + Record("C:\\A", Values(1, 1, 1)) + Record("C:\\B", Values(2, 2, 2)));
  DriveDatabase db('C');
  ASSERT_TRUE(db.Load());
  const FileEntry* first_a = db.At(0);
  ASSERT_TRUE(db.Load());
  EXPECT_EQ(Names(db), (std::vector<std::string>{"C:\\A", "C:\\B", "C:\\A", "C:\\B"}));
  // Load does not look for names already held: the file's entries go in front of the earlier ones,
  // which keep their addresses. A caller that wants a fresh copy calls Clear first.
  EXPECT_EQ(db.At(2), first_a);  // the second copy stands in front of the first
  db.Clear();
  EXPECT_EQ(db.Count(), 0u);
}

TEST_F(DriveDatabaseTest, ReadErrorTellsALoadThatWasCutShort) {
  const std::string header = Le32(5) + Le32(6);
  const std::string first = Record("C:\\A", Values(1, 1, 1));
  PutDb(header + first + Record("C:\\B", Values(2, 2, 2)));
  // For read_fail_after, -1 means no fault. ENOENT counts as no database and leaves ReadError at
  // 0, while EACCES is passed on. The last case fails at byte 8 + 40 = 48, just after a complete
  // record, and still nothing is kept.
  struct Case {
    const char* what;
    int open_error;
    long read_fail_after;
    int read_error;
    std::vector<std::string> names;
  } cases[] = {
      {"whole", 0, -1, 0, {"C:\\A", "C:\\B"}},
      {"no file", ENOENT, -1, 0, {}},
      {"open refused", EACCES, -1, EACCES, {}},
      {"read fails in the header", 0, 4, EIO, {}},
      {"read fails after the first record",
       0,
       static_cast<long>(header.size() + first.size()),
       EIO,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fault_.Every().open_error = c.open_error;
    fault_.Every().read_error_at = c.read_fail_after;
    DriveDatabase db('C');
    EXPECT_TRUE(db.Load());
    EXPECT_EQ(db.ReadError(), c.read_error);
    EXPECT_EQ(Names(db), c.names);
  }
  // A later whole load clears it.
  fault_.Every().open_error = 0;
  fault_.Every().read_error_at = 0;
  DriveDatabase db('C');
  EXPECT_TRUE(db.Load());
  EXPECT_EQ(db.ReadError(), EIO);
  fault_.Every().read_error_at = -1;
  db.Clear();
  EXPECT_TRUE(db.Load());
  EXPECT_EQ(db.ReadError(), 0);
}

class FailingSaveTest : public DriveDatabaseTest, public ::testing::WithParamInterface<long> {};

TEST_P(FailingSaveTest, OldFileStaysWholeAndNoTemporaryFileRemains) {
  const std::string old = Le32(1) + Le32(2) + Record("C:\\OLD", Values(1, 2, 3, 4));
  PutDb(old);
  DriveDatabase db('C');
  ASSERT_TRUE(db.Load());
  // Enough entries to reach the largest budget: the records take 43 to 46 bytes each, and with the
  // header and C:\OLD the file would have 90940 bytes, more than 70000.
  for (int i = 0; i < 2000; ++i)
    db.FindOrAdd("C:\\NEW" + std::to_string(i))->SetSaved(Values(i, i, i));
  fault_.Every().write_error_after = GetParam();
  EXPECT_FALSE(db.Save());
  EXPECT_EQ(DbBytes(), old);
  // Only the planted file is left: no temporary one, and no seal either, which a successful save
  // would have added.
  EXPECT_EQ(HomeFiles(), std::vector<std::string>{"VRKDB_C.DAT"});
}

// The budgets stop the writing before the first byte, inside the first stamp, right after the
// header, inside the first record and far into the records.
INSTANTIATE_TEST_SUITE_P(Budgets, FailingSaveTest, ::testing::Values(0, 3, 8, 20, 70000));

TEST_F(DriveDatabaseTest, SaveIntoMissingDirectoryFails) {
  testing::FaultEnv elsewhere(env_.env());
  PosixEnv missing(env_.env().Drives(), env_.Home() + "/no/such/dir/");
  // Takes the place of the fixture's environment until the end of the test, so the database looks
  // for its home in a directory that does not exist.
  ScopedEnv use(&missing);
  DriveDatabase db('C');
  EXPECT_FALSE(db.Save());
  EXPECT_NE(db.CreatedStamp(), 0u);  // the stamp is set even when the file cannot be made
}

TEST_F(DriveDatabaseTest, FindOrAddOfANameThatComesTwice) {
  PutDb(Le32(0) + Le32(0) + Record("C:\\B", Values(1, 1, 1)) + Record("C:\\D", Values(2, 2, 2)));
  DriveDatabase db('C', {.use_md5 = true});
  ASSERT_TRUE(db.Load());

  bool added = false;
  FileEntry* c = db.FindOrAdd("C:\\C", &added);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(added);
  EXPECT_TRUE(c->UseMd5());
  // The entry is found although nothing has merged it into the sorted list yet; a second one would
  // break the rule that a file's names ascend without repeats.
  EXPECT_EQ(db.FindOrAdd("C:\\C", &added), c);
  EXPECT_FALSE(added);
  FileEntry* a = db.FindOrAdd("C:\\A", &added);
  EXPECT_TRUE(added);
  FileEntry* loaded_d = db.FindOrAdd("C:\\D", &added);
  EXPECT_FALSE(added);
  // The loaded entry itself comes back, with its saved values, and not a blank one of the same
  // name.
  ASSERT_NE(loaded_d->Saved(), nullptr);

  size_t index = 0;
  EXPECT_TRUE(db.Search("C:\\C", &index));  // merges
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(Names(db), (std::vector<std::string>{"C:\\A", "C:\\B", "C:\\C", "C:\\D"}));
  EXPECT_EQ(db.At(0), a);  // pointers survive the merge
  EXPECT_EQ(db.At(2), c);
  EXPECT_EQ(db.FindOrAdd("C:\\C", &added), c);  // now found in the sorted list
  EXPECT_FALSE(added);
  EXPECT_EQ(db.Count(), 4u);
}

TEST_F(DriveDatabaseTest, MergedOrderIsTheByteOrderOfTheNames) {
  // Names from a few bytes that stress the order: shared prefixes over several
  // eight-byte chunks, prefixes of each other, zero bytes and bytes above 0x7F.
  const std::string alphabet("AB\\.a\0\xFF", 7);
  // A fixed seed gives the same names on each run. The callers shift by 16 because the low bits of
  // such a generator repeat after short periods.
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  // The set is the model: std::string compares bytes as unsigned values, so 0xFF sorts last, and
  // it drops repeated names as FindOrAdd must.
  std::set<std::string> names;
  DriveDatabase db('C');
  for (const char* loaded : {"C:\\LOADED\\A", "C:\\LOADED", ""}) {
    names.insert(loaded);
    db.FindOrAdd(loaded);
  }
  // Puts these three into the sorted list, so the names added next have to be merged with entries
  // already there, among them the empty name.
  db.Merge();
  for (int i = 0; i < 3000; ++i) {
    std::string name = (next() >> 16) % 2 ? "C:\\SHARED\\PREFIX\\" : "";
    const size_t length = (next() >> 16) % 30;
    for (size_t k = 0; k < length; ++k) name += alphabet[(next() >> 16) % alphabet.size()];
    names.insert(name);
    ASSERT_NE(db.FindOrAdd(name), nullptr);
  }
  EXPECT_EQ(Names(db), std::vector<std::string>(names.begin(), names.end()));
}

// On a miss, Search gives the place where the name belongs, and InsertAt relies on it. M goes in
// at 0, C at 0 in front of it and X at 2; a wrong index would break the order later searches need.
TEST_F(DriveDatabaseTest, SearchAndInsertAt) {
  DriveDatabase db('C');
  size_t index = 99;
  EXPECT_FALSE(db.Search("C:\\M", &index));
  EXPECT_EQ(index, 0u);
  for (const char* name : {"C:\\M", "C:\\C", "C:\\X"}) {
    ASSERT_FALSE(db.Search(*FileEntry::Make(name, false), &index));
    ASSERT_TRUE(db.InsertAt(index, FileEntry::Make(name, false)));
  }
  EXPECT_EQ(Names(db), (std::vector<std::string>{"C:\\C", "C:\\M", "C:\\X"}));
  // Names not held give the index of the next greater one: D lies between C and M and gives 1. Z
  // is past the end and gives 3, the count.
  struct Case {
    const char* name;
    bool found;
    size_t index;
  } cases[] = {{"C:\\A", false, 0}, {"C:\\C", true, 0}, {"C:\\D", false, 1},
               {"C:\\M", true, 1},  {"C:\\X", true, 2}, {"C:\\Z", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(db.Search(c.name, &index), c.found);
    EXPECT_EQ(index, c.index);
  }
}

TEST_F(DriveDatabaseTest, RemoveAndRemoveIf) {
  DriveDatabase db('C');
  for (const char* name : {"C:\\E", "C:\\A", "C:\\D", "C:\\B", "C:\\C"}) db.FindOrAdd(name);
  FileEntry* d = db.FindOrAdd("C:\\D");
  EXPECT_TRUE(db.Remove(d));
  // It bears the name of a held entry but is another object. Remove goes by identity, so nothing
  // may be removed.
  const std::unique_ptr<FileEntry> stranger = FileEntry::Make("C:\\A", false);
  EXPECT_FALSE(db.Remove(stranger.get()));
  EXPECT_EQ(Names(db), (std::vector<std::string>{"C:\\A", "C:\\B", "C:\\C", "C:\\E"}));
  std::vector<std::string> seen;
  // The predicate records each name it is given, which shows that every entry is visited once and
  // in order, even after one before it was chosen for removal.
  const size_t removed = db.RemoveIf([&](FileEntry& e) {
    seen.emplace_back(e.Name());
    return e.Name() == "C:\\B" || e.Name() == "C:\\E";
  });
  EXPECT_EQ(removed, 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\A", "C:\\B", "C:\\C", "C:\\E"}));
  EXPECT_EQ(Names(db), (std::vector<std::string>{"C:\\A", "C:\\C"}));
  db.RemoveAt(0);
  EXPECT_EQ(Names(db), std::vector<std::string>{"C:\\C"});
}

TEST_F(DriveDatabaseTest, ListThatCannotGrowEndsTheOperation) {
  DriveDatabase db('C');
  db.SetMaxEntriesForTesting(2);
  ASSERT_NE(db.FindOrAdd("C:\\1"), nullptr);
  ASSERT_NE(db.FindOrAdd("C:\\2"), nullptr);
  EXPECT_EQ(db.FindOrAdd("C:\\3"), nullptr);
  // The limit stops additions, not lookups, so a full list still serves the names it has.
  EXPECT_NE(db.FindOrAdd("C:\\1"), nullptr);  // held entries are still found
  EXPECT_FALSE(db.InsertAt(0, FileEntry::Make("C:\\0", false)));
  EXPECT_EQ(db.Count(), 2u);

  PutDb(Le32(0) + Le32(0) + Record("C:\\A", Values(1, 1, 1)) + Record("C:\\B", Values(1, 1, 1)) +
        Record("C:\\C", Values(1, 1, 1)));
  DriveDatabase full('C');
  full.SetMaxEntriesForTesting(2);
  // Here Load does return false, unlike for a malformed file: the three records are good, but the
  // limit is two.
  EXPECT_FALSE(full.Load());
  EXPECT_EQ(full.Count(), 0u);  // nothing of a file that could not be held whole
}

TEST_F(DriveDatabaseTest, ExtensionsAreUpperCasedSortedAndUnique) {
  DriveDatabase db('C');
  db.AddExtension(".exe");
  db.AddExtension(".EXE");
  db.AddExtension(".com");
  db.AddExtension(".C");
  EXPECT_EQ(db.Extensions(), (std::vector<std::string>{".C", ".COM", ".EXE"}));
  EXPECT_TRUE(db.Selects("a.exe"));
  EXPECT_TRUE(db.Selects("main.c"));
  // An extension has to match in full, so .EX is not taken for .EXE. Case does not matter, as
  // a.exe above shows.
  EXPECT_FALSE(db.Selects("a.ex"));
  // Clear drops the entries but keeps the extensions, which are settings and not content.
  db.Clear();
  EXPECT_EQ(db.Extensions().size(), 3u);

  // A profile's extensions, as a scan gives them; none selects every file.
  db.SetExtensions({"so", "EXE", "", "exe"});
  // The new list replaces the old one, so .C and .COM are gone. A missing dot is added, the empty
  // string is dropped, and EXE and exe become one.
  EXPECT_EQ(db.Extensions(), (std::vector<std::string>{".EXE", ".SO"}));
  EXPECT_TRUE(db.Selects("libc.so"));
  db.SetExtensions({});
  EXPECT_TRUE(db.Selects("README"));
}

// On the fake clock: a limited wait ends at its limit, an endless one at the unlock.
TEST_F(DriveDatabaseTest, DriveLockKeepsASecondHolderWaiting) {
  // Replaces the fixture's environment for this test, so the limited wait ends when the test moves
  // the clock and not after real time.
  testing::FaultEnv fault(env_.env());
  fault.fake_clock = true;
  ScopedEnv scoped(&fault);
  DriveDatabase scan('C');
  ASSERT_TRUE(scan.Lock());
  std::atomic<bool> obtained{false};
  EventSem endless;
  std::thread other([&] {
    DriveDatabase check('C');
    EXPECT_FALSE(check.Lock(20));
    DriveDatabase elsewhere('D');
    EXPECT_TRUE(elsewhere.Lock(0));  // another drive is free
    elsewhere.Unlock();
    endless.Post();
    EXPECT_TRUE(check.Lock());
    obtained = true;
    check.Unlock();
  });
  // Advances only once the other thread is waiting; moved earlier, the time would pass before
  // Lock(20) had begun to count it.
  ASSERT_TRUE(fault.clock.AdvanceWhenWaiting(20));
  endless.Wait();
  // With the other thread seen waiting, the check of obtained below proves that the lock held it
  // back, not that it had yet to arrive.
  ASSERT_TRUE(testing::WaitFor([] { return DriveLock('C').Waiting() == 1; }));
  EXPECT_FALSE(obtained);
  scan.Unlock();
  other.join();
  EXPECT_TRUE(obtained);
  EXPECT_EQ(&DriveLock('c'), &DriveLock('C'));
  EXPECT_NE(&DriveLock('C'), &DriveLock('D'));
  // Characters that are not letters share one lock, while letters share theirs regardless of case.
  EXPECT_EQ(&DriveLock('1'), &DriveLock('#'));
}

TEST_F(DriveDatabaseTest, DriveLockKeepsOtherProcessesOut) {
  // Another process holding the lock file looks to flock like this second, separate
  // open of it.
  const std::string lock_file = env_.Home() + "/VRKDB_C.LCK";
  {
    DriveDatabase scan('C');
    ASSERT_TRUE(scan.Lock());
    DriveDatabase nested('C');
    ASSERT_TRUE(nested.Lock(0));  // the holding thread only counts
    nested.Unlock();
    const int fd = open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "still held after the nested unlock";
    scan.Unlock();
    // This succeeds and so takes the lock file, standing in for another process. The next Lock(0)
    // has to fail although no thread here holds the drive.
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "free after the last unlock";
    DriveDatabase waiting('C');
    EXPECT_FALSE(waiting.Lock(0));
    // The failed wait leaves the process lock free for others.
    std::thread other([] {
      // Asked from another thread, because the same thread would only be counted as a nested
      // holder and get the lock even if it had been left held.
      EXPECT_TRUE(DriveLock('C').Request(0));
      DriveLock('C').Release();
    });
    other.join();
    // Closing the only descriptor of this open gives up its flock, so the drive is free again.
    close(fd);
    EXPECT_TRUE(waiting.Lock(0));
    waiting.Unlock();
  }
}

TEST_F(DriveDatabaseTest, UpdateDuringAScanWorksOnTheFileTheScanWrote) {
  EventSem scan_locked;
  std::thread scan([&] {
    DriveDatabase db('C');
    ASSERT_TRUE(db.Lock());
    EXPECT_TRUE(db.Load());
    scan_locked.Post();
    db.FindOrAdd("C:\\SCANNED")->SetSaved(Values(1, 1, 1));
    // The update waits for the drive before this save.
    EXPECT_TRUE(testing::WaitFor([] { return DriveLock('C').Waiting() == 1; }));
    EXPECT_TRUE(db.Save());
    db.Unlock();
  });
  std::thread update([&] {
    // Makes sure the scan has the drive first; otherwise the update could run through before it
    // and the test would show nothing.
    scan_locked.Wait();
    DriveDatabase db('C', {.use_md5 = true});
    ASSERT_TRUE(db.Lock());
    // Loading comes after the lock. Loaded earlier, the update would hold the state before the
    // scan's save, and its own save would wipe out C:\SCANNED.
    EXPECT_TRUE(db.Load());
    db.FindOrAdd("C:\\UPDATED")->SetSaved(Values(2, 2, 2));
    EXPECT_TRUE(db.Save());
    db.Unlock();
  });
  scan.join();
  update.join();
  DriveDatabase db('C');
  ASSERT_TRUE(db.Load());
  EXPECT_EQ(Names(db), (std::vector<std::string>{"C:\\SCANNED", "C:\\UPDATED"}));
}

}  // namespace
}  // namespace vk
