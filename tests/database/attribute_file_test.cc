// The attribute file: its bytes, what a reader skips and what it refuses, and the
// database's saving and loading of it.
#include "database/attribute_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/drive_database.h"
#include "tests/database/db_test_util.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

// The group is the user plus one, so a reader or writer that mixed up the two would not pass. A
// link target that is not empty also sets the link flag.
EntryAttributes Attributes(uint32_t mode, uint32_t uid, std::string capability = "",
                           std::string link = "") {
  EntryAttributes a;
  a.file.mode = mode;
  a.file.uid = uid;
  a.file.gid = uid + 1;
  a.file.capability = std::move(capability);
  a.file.link = !link.empty();
  a.file.link_target = std::move(link);
  return a;
}

using Parsed = std::vector<std::pair<std::string, EntryAttributes>>;

// Parses the bytes whole; fed in pieces of every few sizes, as a file is read, they
// must give the same entries and the same verdict.
bool Parse(std::string_view bytes, Parsed* out) {
  out->clear();
  const bool whole = ParseAttributeFile(bytes, [out](std::string_view name, EntryAttributes a) {
    out->emplace_back(std::string(name), std::move(a));
  });
  // Piece size 1 ends a piece inside each field of more than one byte; the larger sizes put the
  // cuts elsewhere.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{64}}) {
    Parsed pieces;
    AttributeFileParser parser([&pieces](std::string_view name, EntryAttributes a) {
      pieces.emplace_back(std::string(name), std::move(a));
    });
    bool fed = true;
    // Feeding stops at the first refusal, and Finish is then not called. Empty input never reaches
    // Feed, so there Finish alone has to refuse.
    for (size_t at = 0; at < bytes.size() && fed; at += piece)
      fed = parser.Feed(bytes.substr(at, piece));
    EXPECT_EQ(fed && parser.Finish(), whole) << "in pieces of " << piece;
    // Entries are compared only for accepted bytes: the callback may already have been given some
    // of them before a later piece is refused.
    if (whole) {
      EXPECT_EQ(pieces, *out) << "in pieces of " << piece;
    }
  }
  return whole;
}

// Lowest byte first: Le(0750, 4) gives E8 01 00 00, as octal 750 is 0x1E8.
std::string Le(uint64_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(value >> (8 * i)));
  return s;
}

TEST(AttributeFileTest, EveryFieldComesBackAsItWasWritten) {
  EntryAttributes hashed = Attributes(0644, 0);
  hashed.has_sha256 = true;
  // The largest value is 31 * 7 = 217, which fits a byte, so all 32 digest bytes differ and a
  // shifted or cut digest shows.
  for (size_t i = 0; i < 32; ++i) hashed.sha256[i] = static_cast<uint8_t>(i * 7);
  const Parsed entries = {
      {"C:\\BIN\\A", Attributes(04755, 0)},
      {"C:\\BIN\\B", Attributes(0700, 65534, std::string("\x01\x00\x00\x02\x00\x20", 6))},
      {"C:\\BIN\\C", Attributes(0777, 1000, "", "../lib/c.so.1")},
      {"C:\\BIN\\D", hashed},
  };
  AttributeFileBuilder builder;
  // The names have to be added in ascending order, since the parser refuses a file in which they
  // are not.
  for (const auto& [name, a] : entries) builder.Add(name, a);
  const std::string bytes = builder.Finish();
  EXPECT_EQ(bytes.substr(0, 8), std::string("VRKATTR\x1a", 8));
  Parsed back;
  ASSERT_TRUE(Parse(bytes, &back));
  EXPECT_EQ(back, entries);
  // An empty file is a file all the same.
  ASSERT_TRUE(Parse(AttributeFileBuilder().Finish(), &back));
  EXPECT_TRUE(back.empty());
}

// A later version's field is skipped by its length; the known ones around it are read.
TEST(AttributeFileTest, AFieldOfAnUnknownTagIsSkipped) {
  // A record is the name's length and the name, then fields of a one-byte tag, a four-byte length
  // and that many bytes. The name here has 10 characters.
  std::string record = Le(10, 4) + "C:\\BIN\\NEW";
  record += std::string(1, '\x63') + Le(3, 4) + "abc";  // tag 99, of a later version
  // Tag 3 holds the mode. It stands after the unknown field, so it is read rightly only if the
  // reader skipped exactly the three bytes before it.
  record += std::string(1, '\x03') + Le(4, 4) + Le(0750, 4);
  const std::string body = Le(record.size(), 4) + record;
  // The header's fields add up to 32 bytes: magic 8, version 2, the number 32 in 2, entry count 4,
  // body size 8, body checksum 4 and four zero bytes. The record has 31 bytes and its length
  // prefix 4, so the body size is 35.
  const std::string header = std::string("VRKATTR\x1a", 8) + Le(1, 2) + Le(32, 2) + Le(1, 4) +
                             Le(body.size(), 8) + Le(AttributeBodyCrc(body), 4) + Le(0, 4);
  Parsed back;
  ASSERT_TRUE(Parse(header + body, &back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].first, "C:\\BIN\\NEW");
  EXPECT_EQ(back[0].second.file.mode, 0750u);
}

// Whatever was cut, flipped or put together wrongly is refused whole.
TEST(AttributeFileTest, ACutFlippedOrDisorderedFileIsRefused) {
  AttributeFileBuilder builder;
  builder.Add("C:\\A", Attributes(0755, 0));
  builder.Add("C:\\B", Attributes(0644, 0, "cap"));
  const std::string good = builder.Finish();
  AttributeFileBuilder disordered;
  disordered.Add("C:\\B", Attributes(0755, 0));
  disordered.Add("C:\\A", Attributes(0755, 0));
  std::string flipped = good;
  // The body starts with the record's length, so offset 5 is the second byte of the name's length:
  // 4 becomes 4 + 0x1000 = 4100. The header still carries the checksum of the unflipped body.
  flipped[kAttributeHeaderSize + 5] ^= 0x10;
  std::string other_version = good;
  other_version[8] = 2;
  std::string more_entries = good;
  // Offset 12 is the low byte of the entry count, raised from 2 to 3. The body and its checksum
  // stay right, so only the count disagrees with what is there.
  more_entries[12] = 3;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"the header cut", good.substr(0, kAttributeHeaderSize - 1)},
      {"the body cut", good.substr(0, good.size() - 3)},
      {"a byte flipped in the body", flipped},
      {"another version", other_version},
      {"more entries than the body holds", more_entries},
      {"names not ascending", disordered.Finish()},
      {"no magic", "X" + good.substr(1)},
      {"a byte past the body", good + "x"},
  };
  for (const auto& [what, bytes] : cases) {
    Parsed back;
    EXPECT_FALSE(Parse(bytes, &back)) << what;
  }
}

class AttributeDatabaseTest : public ::testing::Test {
 protected:
  std::string Atr() const { return env_.Home() + "/VRKDB_C.ATR"; }
  std::vector<std::string> HomeFiles() const {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(env_.Home()))
      files.push_back(e.path().filename().string());
    // A directory is iterated in no particular order; sorted names can be compared with a fixed
    // list.
    std::sort(files.begin(), files.end());
    return files;
  }
  // A database of three entries, two of them with attributes.
  void SaveThree() {
    // Needs a home directory without an attribute file, as it expects kNoFile. A is saved with
    // mode 04755 and C with 0600, both for user 7; B gets values but no attributes.
    DriveDatabase db('C');
    ASSERT_TRUE(db.Load());
    EXPECT_EQ(db.Attributes(), DriveDatabase::AttributeState::kNoFile);
    for (const char* name : {"C:\\A", "C:\\B", "C:\\C"}) {
      FileEntry* e = db.FindOrAdd(name);
      e->SetSaved(testing::Values(1, 2, 3));
      if (name[3] != 'B') e->SetSavedAttributes(Attributes(name[3] == 'A' ? 04755 : 0600, 7));
    }
    ASSERT_TRUE(db.Save());
  }

  // The order of these members matters: fault_ wraps the environment env_ owns, and scoped_ puts
  // fault_ in use. Destruction runs backwards, so the faults are out of use before either goes.
  testing::TestEnv env_;
  testing::FaultEnv fault_{env_.env()};
  ScopedEnv scoped_{&fault_};
};

TEST_F(AttributeDatabaseTest, SavedAttributesComeBackToTheirEntries) {
  SaveThree();
  DriveDatabase db('C');
  ASSERT_TRUE(db.Load());
  EXPECT_EQ(db.Attributes(), DriveDatabase::AttributeState::kLoaded);
  ASSERT_EQ(db.Count(), 3u);
  ASSERT_NE(db.At(0)->SavedAttributes(), nullptr);
  EXPECT_EQ(db.At(0)->SavedAttributes()->file.mode, 04755u);
  // An entry saved without attributes comes back with none, not with a record of zeros.
  EXPECT_EQ(db.At(1)->SavedAttributes(), nullptr);
  EXPECT_EQ(db.At(2)->SavedAttributes()->file.mode, 0600u);
  EXPECT_EQ(std::filesystem::status(Atr()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A save that fails at any point of the attribute file leaves both files as they were
// and no temporary file; an attribute file that could not be read is never saved over.
TEST_F(AttributeDatabaseTest, AFailedSaveLeavesBothFilesAndAnUnreadableOneStays) {
  SaveThree();
  const std::string database = testing::ReadFile(env_.Home() + "/VRKDB_C.DAT");
  const std::string attributes = testing::ReadFile(Atr());
  // The budgets are bytes written before the fault: 0 fails at once, 10 lies inside the 32-byte
  // header, 40 is eight bytes into the body.
  for (long budget : {0L, 10L, 40L, 100L}) {
    SCOPED_TRACE(budget);
    DriveDatabase db('C');
    ASSERT_TRUE(db.Load());
    // The change is needed: with the same attributes Save would leave the file in its place and
    // the write fault would not be met there.
    db.At(0)->SetSavedAttributes(Attributes(0755, 0));
    fault_.Every().write_error_after = budget;  // the attribute file is written first
    EXPECT_FALSE(db.Save());
    fault_.Clear();
    EXPECT_EQ(testing::ReadFile(Atr()), attributes);
    EXPECT_EQ(testing::ReadFile(env_.Home() + "/VRKDB_C.DAT"), database);
    EXPECT_EQ(HomeFiles(), (std::vector<std::string>{"VRKDB_C.ATR", "VRKDB_C.DAT", "VRKDB_C.SEA"}));
  }
  std::string damaged = attributes;
  damaged.back() ^= 1;
  testing::WriteFile(Atr(), damaged);
  DriveDatabase db('C');
  // Load still succeeds, because the entries themselves are readable; only the attribute state
  // tells of the damage. Save then refuses as a whole, so the database file stays too.
  ASSERT_TRUE(db.Load());
  EXPECT_EQ(db.Attributes(), DriveDatabase::AttributeState::kUnreadable);
  EXPECT_FALSE(db.Save());
  EXPECT_EQ(testing::ReadFile(Atr()), damaged);
  EXPECT_EQ(testing::ReadFile(env_.Home() + "/VRKDB_C.DAT"), database);
}

// A save that would write the attribute file's bytes again leaves the file in its
// place; any change, or a file that can not be read back, writes it anew.
TEST_F(AttributeDatabaseTest, AFileThatHoldsWhatASaveWouldWriteStaysInItsPlace) {
  // Equal bytes can't tell a kept file from one written again, but the inode can: a new file that
  // replaces the old one exists beside it first, so it has another number.
  auto inode = [this] {
    struct stat st {};
    EXPECT_EQ(::stat(Atr().c_str(), &st), 0);
    return st.st_ino;
  };
  struct Case {
    const char* what;
    std::function<void(DriveDatabase&)> change;
    bool unreadable_while_saved;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](DriveDatabase&) {}, false, true},
      {"a mode changed",
       [](DriveDatabase& db) { db.At(2)->SetSavedAttributes(Attributes(0640, 7)); }, false, false},
      {"attributes for one that had none",
       [](DriveDatabase& db) { db.At(1)->SetSavedAttributes(Attributes(0600, 9)); }, false, false},
      {"an entry gone", [](DriveDatabase& db) { ASSERT_TRUE(db.Remove(db.At(0))); }, false, false},
      {"not read back", [](DriveDatabase&) {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty home directory, because SaveThree expects to find no
    // attribute file.
    for (const std::string& file : HomeFiles()) std::filesystem::remove(env_.Home() + "/" + file);
    SaveThree();
    const ino_t before = inode();
    const std::string bytes_before = testing::ReadFile(Atr());
    std::vector<std::pair<std::string, std::optional<uint32_t>>> expected;
    {
      DriveDatabase db('C');
      ASSERT_TRUE(db.Load());
      c.change(db);
      // What the database holds after the change and before the save is the expected result;
      // nullopt stands for an entry without attributes, so a lost set and a mode of zero stay
      // apart.
      for (size_t i = 0; i < db.Count(); ++i) {
        const EntryAttributes* a = db.At(i)->SavedAttributes();
        expected.emplace_back(std::string(db.At(i)->Name()),
                              a ? std::optional<uint32_t>(a->file.mode) : std::nullopt);
      }
      // Set only after Load, so that the fault meets the reading Save does to compare the old
      // file. Save must then still succeed and write the file anew.
      if (c.unreadable_while_saved) fault_.Every().read_error_at = 5;
      ASSERT_TRUE(db.Save());
      fault_.Clear();
    }
    EXPECT_EQ(inode() == before, c.kept);
    if (c.kept) {
      EXPECT_EQ(testing::ReadFile(Atr()), bytes_before);
    }
    // A second object reads the files back, so the comparison rests on what was stored and not on
    // what the first one held in memory.
    DriveDatabase db('C');
    ASSERT_TRUE(db.Load());
    EXPECT_EQ(db.Attributes(), DriveDatabase::AttributeState::kLoaded);
    std::vector<std::pair<std::string, std::optional<uint32_t>>> back;
    for (size_t i = 0; i < db.Count(); ++i) {
      const EntryAttributes* a = db.At(i)->SavedAttributes();
      back.emplace_back(std::string(db.At(i)->Name()),
                        a ? std::optional<uint32_t>(a->file.mode) : std::nullopt);
    }
    EXPECT_EQ(back, expected);
    EXPECT_EQ(HomeFiles(), (std::vector<std::string>{"VRKDB_C.ATR", "VRKDB_C.DAT", "VRKDB_C.SEA"}));
  }
}

}  // namespace
}  // namespace vk
