// The seal of a database file: its digests, its file format, what a load tells of a
// database changed outside, keyed seals and their key files, accepting a changed file,
// and saves that fail or are killed at any step.
#include "database/seal.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "database/drive_database.h"
#include "engine/sha256.h"
#include "platform/key_file.h"
#include "tests/database/db_test_util.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::Le32;
using testing::Record;
using testing::Values;

std::string Hex(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return DigestHex(sha.Final());
}

uint64_t Le64At(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(Sha256Test, KnownDigestsWholeAndInPiecesOfAnySize) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {std::string(1000000, 'a'),
       "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.size());
    EXPECT_EQ(Hex(c.message), c.digest);
    // Pieces small enough to be gathered, and some larger than the gathering buffer.
    for (const size_t largest : {size_t{7}, size_t{300}, size_t{40000}}) {
      Sha256 sha;
      size_t at = 0, step = 1;
      while (at < c.message.size()) {
        const size_t n = std::min(step, c.message.size() - at);
        sha.Update(c.message.data() + at, n);
        at += n;
        step = step * 3 % largest + 1;
      }
      EXPECT_EQ(DigestHex(sha.Final()), c.digest) << largest;
    }
  }
}

TEST(Sha256Test, HmacOfRfc4231) {
  struct Case {
    std::string key, data;
    const char* mac;
  } cases[] = {
      {"Jefe", "what do ya want for nothing?",
       "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
      {std::string(131, '\xAA'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
  };
  for (const Case& c : cases) {
    Digest256 mac;
    ASSERT_TRUE(HmacSha256(c.key, c.data.data(), c.data.size(), &mac));
    EXPECT_EQ(DigestHex(mac), c.mac);
  }
}

class SealTest : public ::testing::Test {
 protected:
  std::string DbPath(char letter = 'C') const {
    return env_.Home() + "/VRKDB_" + std::string(1, letter) + ".DAT";
  }
  std::string SealPath(char letter = 'C') const {
    return env_.Home() + "/VRKDB_" + std::string(1, letter) + ".SEA";
  }
  std::string Db() const { return testing::ReadFile(DbPath()); }
  std::string SealBytes() const { return testing::ReadFile(SealPath()); }
  std::vector<std::string> HomeFiles() const {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(env_.Home()))
      files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  }
  static std::vector<std::string> Names(DriveDatabase& db) {
    std::vector<std::string> names;
    for (size_t i = 0; i < db.Count(); ++i) names.emplace_back(db.At(i)->Name());
    return names;
  }

  // A baseline of three files, saved (and so sealed) with this key.
  void SaveBaseline(std::string_view key = "", char letter = 'C') {
    DriveDatabase db(letter, {.use_md5 = true});
    db.SetSealKey(key);
    std::string prefix = std::string(1, letter) + ":\\";
    db.FindOrAdd(prefix + "BIN\\LS")->SetSaved(Values(0x2B956CA3, 147176, 0xABCDEF01, 0x11));
    db.FindOrAdd(prefix + "BIN\\SU")->SetSaved(Values(0x2B956CA4, 72000, 0x12345678, 0x22));
    db.FindOrAdd(prefix + "ETC\\PASSWD")->SetSaved(Values(0x2B956CA5, 1800, 0x0BADF00D, 0x33));
    db.SetLastScanStamp(0x2B960000);
    ASSERT_TRUE(db.Save());
  }

  struct Loaded {
    SealState state;
    SealMismatch problem;
    std::string sha;
  };
  Loaded LoadWith(std::string_view key, char letter = 'C') {
    DriveDatabase db(letter, {.use_md5 = true});
    db.SetSealKey(key);
    EXPECT_TRUE(db.Load());
    return {db.Seal(), db.SealProblem(), db.LoadedSha256()};
  }

  testing::TestEnv env_;
  testing::FaultEnv fault_{env_.env()};
  ScopedEnv scoped_{&fault_};
};

// The seal names the file as written: a documented format that others may check.
TEST_F(SealTest, SaveWritesASealOfTheDocumentedFormat) {
  for (const std::string key : {"", "a key of some length\n"}) {
    SCOPED_TRACE(key.empty() ? "unkeyed" : "keyed");
    DriveDatabase db('C', {.use_md5 = true});
    db.SetSealKey(key);
    db.FindOrAdd("C:\\A")->SetSaved(Values(1, 2, 3, 4));
    db.FindOrAdd("C:\\B")->SetSaved(Values(5, 6, 7, 8));
    db.FindOrAdd("C:\\NOT SAVED");
    ASSERT_TRUE(db.Save());
    EXPECT_EQ(HomeFiles(), (std::vector<std::string>{"VRKDB_C.DAT", "VRKDB_C.SEA"}));

    const std::string dat = Db(), seal = SealBytes();
    ASSERT_EQ(seal.size(), kSealFileBytes);
    EXPECT_EQ(seal.substr(0, 8), std::string("VRKSEAL\x1A", 8));
    EXPECT_EQ(seal.substr(8, 2), std::string("\x01\x00", 2));
    EXPECT_EQ(seal[10], 'C');
    EXPECT_EQ(seal[11], key.empty() ? 0 : 1);
    EXPECT_EQ(seal.substr(12, 4), std::string(4, '\0'));
    EXPECT_EQ(seal.substr(16, 8), Le32(1) + Le32(0));  // slot 1 names a file
    EXPECT_EQ(Le64At(seal, 24), dat.size());
    EXPECT_EQ(Le64At(seal, 32), 2u);
    EXPECT_EQ(DigestHex(*reinterpret_cast<const Digest256*>(seal.data() + 40)), Hex(dat));
    EXPECT_EQ(seal.substr(72, 56), std::string(56, '\0'));  // slot 2 unused
    Digest256 mac{};
    if (!key.empty()) {
      ASSERT_TRUE(HmacSha256(key, seal.data(), 128, &mac));
    }
    EXPECT_EQ(seal.substr(128), std::string(reinterpret_cast<const char*>(mac.data()), 32));

    EXPECT_EQ(db.SavedSha256(), Hex(dat));
    struct stat st;
    ASSERT_EQ(stat(SealPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    DriveDatabase back('C', {.use_md5 = true});
    back.SetSealKey(key);
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.Seal(), SealState::kSealed);
    EXPECT_EQ(back.SealProblem(), SealMismatch::kNone);
    EXPECT_EQ(back.LoadedSha256(), db.SavedSha256());
    EXPECT_EQ(Names(back), (std::vector<std::string>{"C:\\A", "C:\\B"}));
  }
}

// Each way of changing a database or its seal behind Varkolen's back, and what the
// next load tells of it.
TEST_F(SealTest, ALoadTellsEachChangeMadeOutside) {
  const std::string kKey = "0123456789abcdef0123456789abcdef";
  // The baseline: header (8 bytes), then records of 4 + 9 + 32, 4 + 9 + 32 and
  // 4 + 13 + 32 bytes.
  const size_t second_record = 8 + 45, third_record = second_record + 45;
  auto flip = [this](size_t at, int bit) {
    return [this, at, bit] {
      std::string d = Db();
      d[at] = static_cast<char>(d[at] ^ (1 << bit));
      testing::WriteFile(DbPath(), d);
    };
  };
  struct Case {
    const char* what;
    std::string key_at_save;
    std::string key_at_load;
    std::function<void()> change;
    SealState state;
    SealMismatch problem;
  } cases[] = {
      {"untouched", "", "", [] {}, SealState::kSealed, SealMismatch::kNone},
      {"untouched, keyed", kKey, kKey, [] {}, SealState::kSealed, SealMismatch::kNone},
      {"cut after the second record", "", "",
       [&] { testing::WriteFile(DbPath(), Db().substr(0, third_record)); },
       SealState::kChangedOutside, SealMismatch::kContents},
      {"cut to the header", kKey, kKey, [&] { testing::WriteFile(DbPath(), Db().substr(0, 8)); },
       SealState::kChangedOutside, SealMismatch::kContents},
      {"a record put in", "", "",
       [&] {
         const std::string d = Db();
         testing::WriteFile(DbPath(), d.substr(0, third_record) +
                                          Record("C:\\BIN\\SUX", Values(1, 1, 1)) +
                                          d.substr(third_record));
       },
       SealState::kChangedOutside, SealMismatch::kContents},
      {"a bit of the created stamp", "", "", flip(1, 3), SealState::kChangedOutside,
       SealMismatch::kContents},
      {"a bit of a name length", "", "", flip(second_record, 0), SealState::kChangedOutside,
       SealMismatch::kContents},
      {"a bit of a name", "", "", flip(second_record + 4 + 7, 5), SealState::kChangedOutside,
       SealMismatch::kContents},
      {"a bit of a CRC", kKey, kKey, flip(second_record + 4 + 9 + 12, 0),
       SealState::kChangedOutside, SealMismatch::kContents},
      {"the last bit", "", "", flip(third_record + 48, 7), SealState::kChangedOutside,
       SealMismatch::kContents},
      {"a record edited by hand, its time kept", "", "",
       [&] {
         // Size, CRC-32 and MD5 of C:\BIN\SU patched to another file's, the file's own
         // write time put back.
         struct stat before;
         ASSERT_EQ(stat(DbPath().c_str(), &before), 0);
         std::string d = Db();
         const size_t values = second_record + 4 + 9;
         ValuesRecord forged = Values(0x2B956CA4, 99999, 0xDEADBEEF, 0x44);
         std::memcpy(&d[values + 8], reinterpret_cast<const char*>(&forged) + 8, 4 + 4 + 16);
         testing::WriteFile(DbPath(), d);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, DbPath().c_str(), times, 0), 0);
       },
       SealState::kChangedOutside, SealMismatch::kContents},
      {"the seal removed", "", "", [&] { std::filesystem::remove(SealPath()); }, SealState::kNoSeal,
       SealMismatch::kNone},
      {"the database removed", kKey, kKey, [&] { std::filesystem::remove(DbPath()); },
       SealState::kChangedOutside, SealMismatch::kDatabaseGone},
      {"the seal cut short", "", "",
       [&] { testing::WriteFile(SealPath(), SealBytes().substr(0, 159)); },
       SealState::kChangedOutside, SealMismatch::kSealDamaged},
      {"the seal grown", "", "", [&] { testing::WriteFile(SealPath(), SealBytes() + "x"); },
       SealState::kChangedOutside, SealMismatch::kSealDamaged},
      {"the seal of another drive", "", "",
       [&] {
         SaveBaseline("", 'D');
         std::filesystem::copy_file(DbPath('D'), DbPath(),
                                    std::filesystem::copy_options::overwrite_existing);
         std::filesystem::copy_file(SealPath('D'), SealPath(),
                                    std::filesystem::copy_options::overwrite_existing);
       },
       SealState::kChangedOutside, SealMismatch::kSealDamaged},
      {"keyed, loaded with a wrong key", kKey, "0123456789abcdef0123456789abcdeF", [] {},
       SealState::kChangedOutside, SealMismatch::kKey},
      {"keyed, loaded without a key", kKey, "", [] {}, SealState::kChangedOutside,
       SealMismatch::kKey},
      {"unkeyed, loaded with a key", "", kKey, [] {}, SealState::kChangedOutside,
       SealMismatch::kKey},
      {"edited and sealed again with another key", kKey, kKey,
       [&] {
         flip(third_record + 48, 7)();
         DriveDatabase forger('C');
         forger.SetSealKey("the forger's own key");
         ASSERT_TRUE(forger.Load());
         ASSERT_TRUE(forger.Reseal());
       },
       SealState::kChangedOutside, SealMismatch::kKey},
      {"edited and sealed again without a key", kKey, kKey,
       [&] {
         flip(third_record + 48, 7)();
         DriveDatabase forger('C');
         ASSERT_TRUE(forger.Load());
         ASSERT_TRUE(forger.Reseal());
       },
       SealState::kChangedOutside, SealMismatch::kKey},
      {"a keyed seal's HMAC flipped", kKey, kKey,
       [&] {
         std::string s = SealBytes();
         s[140] ^= 1;
         testing::WriteFile(SealPath(), s);
       },
       SealState::kChangedOutside, SealMismatch::kKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(env_.Home()))
      std::filesystem::remove(e.path());
    SaveBaseline(c.key_at_save);
    c.change();
    const Loaded got = LoadWith(c.key_at_load);
    EXPECT_EQ(got.state, c.state);
    EXPECT_EQ(got.problem, c.problem);
    // The digest is of the file as found, whatever the seal says.
    EXPECT_EQ(got.sha, std::filesystem::exists(DbPath()) ? Hex(Db()) : "");
  }
}

TEST_F(SealTest, DatabasesWithoutASeal) {
  // No database yet: a first scan.
  Loaded got = LoadWith("");
  EXPECT_EQ(got.state, SealState::kNoSeal);
  EXPECT_EQ(got.sha, "");

  // A database of a version before seals, as it wrote them; keyed or not, it loads
  // unsealed, and its first save seals it.
  const std::string old = Le32(0x2B956CA3) + Le32(0x2B956CA4) + Record("C:\\A", Values(1, 2, 3, 4));
  testing::WriteFile(DbPath(), old);
  for (const std::string key : {"", "k"}) {
    got = LoadWith(key);
    EXPECT_EQ(got.state, SealState::kNoSeal);
    EXPECT_EQ(got.problem, SealMismatch::kNone);
    EXPECT_EQ(got.sha, Hex(old));
  }
  DriveDatabase db('C');
  db.SetSealKey("k");
  ASSERT_TRUE(db.Load());
  ASSERT_TRUE(db.Save());
  EXPECT_EQ(Db(), old);  // the layout stays: only a seal is added
  EXPECT_EQ(LoadWith("k").state, SealState::kSealed);
}

TEST_F(SealTest, ResealAcceptsTheFileAsItWasLoaded) {
  SaveBaseline("k");
  std::string d = Db();
  d[20] ^= 1;
  testing::WriteFile(DbPath(), d);

  DriveDatabase db('C');
  db.SetSealKey("k");
  EXPECT_FALSE(db.Reseal()) << "nothing loaded yet";
  ASSERT_TRUE(db.Load());
  ASSERT_EQ(db.Seal(), SealState::kChangedOutside);
  // Changed again after the load: the seal is of the bytes the load read, so this
  // later change is still told.
  testing::WriteFile(DbPath(), d + Record("C:\\Z", Values(1, 1, 1)));
  ASSERT_TRUE(db.Reseal());
  EXPECT_EQ(db.Seal(), SealState::kSealed);
  EXPECT_EQ(LoadWith("k").state, SealState::kChangedOutside);
  testing::WriteFile(DbPath(), d);
  EXPECT_EQ(LoadWith("k").state, SealState::kSealed);
  EXPECT_EQ(LoadWith("").state, SealState::kChangedOutside);

  // A database that is gone is accepted as gone: the seal goes with it.
  std::filesystem::remove(DbPath());
  DriveDatabase gone('C');
  gone.SetSealKey("k");
  ASSERT_TRUE(gone.Load());
  EXPECT_EQ(gone.SealProblem(), SealMismatch::kDatabaseGone);
  ASSERT_TRUE(gone.Reseal());
  EXPECT_EQ(gone.Seal(), SealState::kNoSeal);
  EXPECT_FALSE(std::filesystem::exists(SealPath()));
}

// A save is an acceptance of what it writes, also after a load that found the file
// changed outside; what a load found and a save wrote belong to one drive.
TEST_F(SealTest, DigestsAndStatesBelongToTheDriveAndTheLastLoad) {
  SaveBaseline();
  std::string d = Db();
  d[30] ^= 4;
  testing::WriteFile(DbPath(), d);
  DriveDatabase db('C');
  ASSERT_TRUE(db.Load());
  EXPECT_EQ(db.Seal(), SealState::kChangedOutside);
  EXPECT_EQ(db.LoadedSha256(), Hex(d));
  EXPECT_EQ(db.SavedSha256(), "");
  db.FindOrAdd("C:\\NEW")->SetSaved(Values(1, 1, 1));
  ASSERT_TRUE(db.Save());
  EXPECT_EQ(db.SavedSha256(), Hex(Db()));
  EXPECT_NE(db.SavedSha256(), db.LoadedSha256());
  EXPECT_EQ(LoadWith("").state, SealState::kSealed);

  // The scan's one object, moved to a drive that has no database.
  db.SetDrive('D');
  EXPECT_EQ(db.Seal(), SealState::kUnchecked);
  EXPECT_EQ(db.LoadedSha256(), "");
  EXPECT_EQ(db.SavedSha256(), "");
  db.Clear();
  ASSERT_TRUE(db.Load());
  EXPECT_EQ(db.Seal(), SealState::kNoSeal);
  EXPECT_EQ(db.LoadedSha256(), "");
}

TEST_F(SealTest, ASealOrDatabaseThatCannotBeReadIsNoMatch) {
  SaveBaseline();
  fault_.For(SealPath()).open_error = EIO;
  DriveDatabase db('C');
  ASSERT_TRUE(db.Load());
  EXPECT_EQ(db.Seal(), SealState::kChangedOutside);
  EXPECT_EQ(db.SealProblem(), SealMismatch::kSealDamaged);
  EXPECT_EQ(db.SealError(), EIO);
  fault_.Clear();

  // A database read cut short by an error checks nothing: its seal is not judged.
  fault_.For(DbPath()).read_error_at = 50;
  DriveDatabase cut('C');
  ASSERT_TRUE(cut.Load());
  EXPECT_EQ(cut.ReadError(), EIO);
  EXPECT_EQ(cut.Seal(), SealState::kUnchecked);
  EXPECT_EQ(cut.LoadedSha256(), "");
  EXPECT_FALSE(cut.Reseal());
}

// A save that fails at the seal or at the database leaves the old database, and a seal
// that names it; the next save goes through.
TEST_F(SealTest, AFailedSaveLeavesTheOldDatabaseSealed) {
  SaveBaseline("k");
  const std::string old = Db();
  for (const std::string& target : {SealPath(), DbPath()}) {
    SCOPED_TRACE(target);
    fault_.For(target).rename_error = EIO;
    DriveDatabase db('C');
    db.SetSealKey("k");
    ASSERT_TRUE(db.Load());
    db.FindOrAdd("C:\\NEW")->SetSaved(Values(1, 1, 1));
    EXPECT_FALSE(db.Save());
    EXPECT_EQ(db.SavedSha256(), "");
    EXPECT_EQ(Db(), old);
    EXPECT_EQ(LoadWith("k").state, SealState::kSealed);
    fault_.Clear();
    ASSERT_TRUE(db.Save());
    EXPECT_EQ(LoadWith("k").state, SealState::kSealed);
    EXPECT_EQ(HomeFiles(), (std::vector<std::string>{"VRKDB_C.DAT", "VRKDB_C.SEA"}));
    SaveBaseline("k");
  }
}

// An Env that kills its own process at the n-th step of writing files: an open for
// writing, a write, a sync, a close, a rename or a removal.
class KillingEnv : public testing::FaultEnv {
 public:
  KillingEnv(const Env& base, long kill_at) : FaultEnv(base), kill_at_(kill_at) {}

  void Step() {
    if (steps_++ == kill_at_) ::kill(::getpid(), SIGKILL);
  }
  int OpenForWrite(std::string_view path, WriteMode mode,
                   std::unique_ptr<WritableFile>* file) override {
    Step();
    if (const int e = FaultEnv::OpenForWrite(path, mode, file); e != 0) return e;
    *file = std::make_unique<File>(std::move(*file), this);
    return 0;
  }
  int RenameFile(std::string_view from, std::string_view to) override {
    Step();
    return FaultEnv::RenameFile(from, to);
  }
  int RemoveFile(std::string_view path) override {
    Step();
    return FaultEnv::RemoveFile(path);
  }

 private:
  class File : public WritableFile {
   public:
    File(std::unique_ptr<WritableFile> file, KillingEnv* env) : file_(std::move(file)), env_(env) {}
    int Write(const void* data, size_t n) override {
      env_->Step();
      return file_->Write(data, n);
    }
    int Flush() override { return file_->Flush(); }
    int Sync() override {
      env_->Step();
      return file_->Sync();
    }
    int Close() override {
      env_->Step();
      return file_->Close();
    }
    int SetOwnerAndMode(int64_t uid, int64_t gid, unsigned mode) override {
      env_->Step();
      return file_->SetOwnerAndMode(uid, gid, mode);
    }

   private:
    std::unique_ptr<WritableFile> file_;
    KillingEnv* env_;
  };

  long kill_at_;
  long steps_ = 0;
};

// Kills a save at every step in turn (kill -9, so nothing of the program runs after
// it) and checks what a load finds afterwards against what may be there: the old
// database as it was, or the new one sealed; never a false "changed outside", and
// never a changed file that passes. Then a next save must go through and leave no
// temporary files behind.
TEST_F(SealTest, ASaveKilledAtAnyStepLeavesTheOldOrTheNewDatabaseSealed) {
  const std::vector<std::string> old_names = {"C:\\BIN\\LS", "C:\\BIN\\SU", "C:\\ETC\\PASSWD"};
  const std::vector<std::string> new_names = {"C:\\BIN\\LS", "C:\\BIN\\SU", "C:\\BIN\\SUDO"};
  auto clean = [this] {
    for (const auto& e : std::filesystem::directory_iterator(env_.Home()))
      std::filesystem::remove(e.path());
  };
  struct Case {
    const char* what;
    std::string key;
    std::function<void()> arrange;
    SealState old_state;  // what a load tells of the old database untouched
  } cases[] = {
      {"sealed", "", [&] { SaveBaseline(); }, SealState::kSealed},
      {"sealed with a key", "k", [&] { SaveBaseline("k"); }, SealState::kSealed},
      {"no database yet", "", [] {}, SealState::kNoSeal},
      {"a database from before seals", "",
       [&] {
         SaveBaseline();
         std::filesystem::remove(SealPath());
       },
       SealState::kNoSeal},
      {"a seal left by a save killed before", "k",
       [&] {
         SaveBaseline("k");
         // The seal of a save under way whose database never got into place.
         SealContents seal;
         seal.drive = 'C';
         seal.saving = true;
         Sha256 sha;
         const std::string d = Db();
         sha.Update(d.data(), d.size());
         seal.first = {SlotKind::kFile, {d.size(), 3, sha.Final()}};
         seal.second = {SlotKind::kFile, {1, 1, Digest256{}}};
         ASSERT_EQ(WriteSealFile(SealPath(), seal, "k"), 0);
       },
       SealState::kSealed},
      {"changed outside, saved all the same", "",
       [&] {
         SaveBaseline();
         std::string d = Db();
         d[30] ^= 4;
         testing::WriteFile(DbPath(), d);
       },
       SealState::kChangedOutside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long kill_at = 0;
    for (;; ++kill_at) {
      SCOPED_TRACE(kill_at);
      clean();
      c.arrange();
      const std::string old_bytes = std::filesystem::exists(DbPath()) ? Db() : std::string();
      ASSERT_EQ(LoadWith(c.key).state, c.old_state);

      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        KillingEnv killing(env_.env(), kill_at);
        ScopedEnv use(&killing);
        DriveDatabase db('C', {.use_md5 = true});
        db.SetSealKey(c.key);
        if (!db.Lock() || !db.Load()) _exit(2);
        db.Clear();
        for (const std::string& name : new_names) db.FindOrAdd(name)->SetSaved(Values(7, 7, 7, 7));
        _exit(db.Save() ? 0 : 1);
      }
      int rc = 0;
      ASSERT_EQ(waitpid(pid, &rc, 0), pid);
      const bool killed = WIFSIGNALED(rc) && WTERMSIG(rc) == SIGKILL;
      ASSERT_TRUE(killed || (WIFEXITED(rc) && WEXITSTATUS(rc) == 0)) << rc;

      DriveDatabase db('C', {.use_md5 = true});
      db.SetSealKey(c.key);
      ASSERT_TRUE(db.Load());
      const std::vector<std::string> names = Names(db);
      const bool is_old = std::filesystem::exists(DbPath()) ? Db() == old_bytes : old_bytes.empty();
      if (is_old) {
        EXPECT_TRUE(db.Seal() == c.old_state || db.Seal() == SealState::kSealed)
            << static_cast<int>(db.Seal());
        // A changed file stays told until it is accepted.
        if (c.old_state == SealState::kChangedOutside) {
          EXPECT_EQ(db.Seal(), c.old_state);
        }
      } else {
        EXPECT_EQ(names, new_names);
        EXPECT_EQ(db.Seal(), SealState::kSealed);
      }

      // The next save goes through from whatever the kill left.
      db.FindOrAdd("C:\\NEXT")->SetSaved(Values(8, 8, 8));
      ASSERT_TRUE(db.Save());
      EXPECT_EQ(LoadWith(c.key).state, SealState::kSealed);
      std::vector<std::string> files = HomeFiles();
      std::erase(files, "VRKDB_C.LCK");
      EXPECT_EQ(files, (std::vector<std::string>{"VRKDB_C.DAT", "VRKDB_C.SEA"}));
      if (!killed) break;
    }
    // Every step was a place to kill: the database's file, the seal under way, the
    // rename of each and the finished seal.
    EXPECT_GT(kill_at, 15);
  }
}

class KeyFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

// What a key file must be; the child of the last case reads as an ordinary user.
TEST_F(KeyFileTest, OnlyAPrivateRegularFileOfTheUserIsAKey) {
  const std::string key = dir_ / "seal.key";
  struct Case {
    const char* what;
    std::function<void()> make;
    KeyFileResult result;
  } cases[] = {
      {"private",
       [&] {
         testing::WriteFile(key, "secret\n");
         chmod(key.c_str(), 0600);
       },
       KeyFileResult::kOk},
      {"read-only for its owner",
       [&] {
         testing::WriteFile(key, "secret\n");
         chmod(key.c_str(), 0400);
       },
       KeyFileResult::kOk},
      {"through a link",
       [&] {
         testing::WriteFile(dir_ / "real.key", "secret\n");
         chmod((dir_ / "real.key").c_str(), 0600);
         symlink((dir_ / "real.key").c_str(), key.c_str());
       },
       KeyFileResult::kOk},
      {"readable by the group",
       [&] {
         testing::WriteFile(key, "secret\n");
         chmod(key.c_str(), 0640);
       },
       KeyFileResult::kOpenToOthers},
      {"writable by others",
       [&] {
         testing::WriteFile(key, "secret\n");
         chmod(key.c_str(), 0602);
       },
       KeyFileResult::kOpenToOthers},
      {"another user's",
       [&] {
         testing::WriteFile(key, "secret\n");
         chmod(key.c_str(), 0600);
         ASSERT_EQ(chown(key.c_str(), 65534, 65534), 0);
       },
       KeyFileResult::kForeignOwner},
      {"empty",
       [&] {
         testing::WriteFile(key, "");
         chmod(key.c_str(), 0600);
       },
       KeyFileResult::kEmpty},
      {"one byte too large",
       [&] {
         testing::WriteFile(key, std::string(kMaxKeyFileBytes + 1, 'k'));
         chmod(key.c_str(), 0600);
       },
       KeyFileResult::kTooLarge},
      {"a FIFO without a writer", [&] { ASSERT_EQ(mkfifo(key.c_str(), 0600), 0); },
       KeyFileResult::kNotRegular},
      {"a directory", [&] { ASSERT_EQ(mkdir(key.c_str(), 0700), 0); }, KeyFileResult::kNotRegular},
      {"missing", [] {}, KeyFileResult::kCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(key);
    std::filesystem::remove_all(dir_ / "real.key");
    c.make();
    std::string got = "old";
    int error = -1;
    EXPECT_EQ(ReadKeyFile(key, &got, &error), c.result);
    EXPECT_EQ(got, c.result == KeyFileResult::kOk ? "secret\n" : "");
    EXPECT_EQ(error, c.result == KeyFileResult::kCannotOpen ? ENOENT : 0);
  }

  // The largest key is read whole.
  std::filesystem::remove_all(key);
  testing::WriteFile(key, std::string(kMaxKeyFileBytes, 'k'));
  chmod(key.c_str(), 0600);
  std::string got;
  EXPECT_EQ(ReadKeyFile(key, &got), KeyFileResult::kOk);
  EXPECT_EQ(got.size(), kMaxKeyFileBytes);

  // An ordinary user may not use root's key, even one it may read.
  chmod(dir_.path().c_str(), 0755);
  chmod(key.c_str(), 0644);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::string k;
    _exit(ReadKeyFile(key, &k) == KeyFileResult::kForeignOwner ? 0 : 1);
  }
  int rc = 0;
  ASSERT_EQ(waitpid(pid, &rc, 0), pid);
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
}

}  // namespace
}  // namespace vk
