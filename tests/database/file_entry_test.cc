// FileEntry: comparison of saved and current values, reads only when asked, the texts.
#include "database/file_entry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/reader.h"
#include "platform/local_time.h"
#include "tests/database/db_test_util.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::Values;

class FileEntryTest : public ::testing::Test {
 protected:
  // Writes through the host path behind the drive, while the entries name the same file as
  // C:\NAME. A second Put under one name replaces the contents, which the read-once test relies
  // on.
  void Put(const std::string& name, std::string_view contents) {
    testing::WriteFile(env_.DriveRoot() + "/" + name, contents);
  }

  testing::TestEnv env_;
  ChecksumReader reader_{ChecksumReader::ChooseReadBufferSize(0)};
};

TEST_F(FileEntryTest, NewEntryComparesUnchangedAndHasNoSavedTexts) {
  Put("NEW.EXE", "hello");
  const auto made_e = FileEntry::Make("C:\\NEW.EXE", true);
  FileEntry& e = *made_e;
  EXPECT_TRUE(e.ChecksumSame());
  EXPECT_TRUE(e.SizeSame());
  EXPECT_TRUE(e.DateSame());
  EXPECT_EQ(e.SavedCrcText(), "");
  EXPECT_EQ(e.SavedMd5Text(), "");
  EXPECT_EQ(e.Saved(), nullptr);
  EXPECT_EQ(e.SavedSizeText(), "");
  EXPECT_EQ(e.CurrentCrcText(), "");  // nothing read yet
  e.ComputeCurrent(reader_);
  EXPECT_TRUE(e.ChecksumSame());
  EXPECT_EQ(e.CurrentCrcText(), "3610A686");
  EXPECT_EQ(e.CurrentMd5Text(), "5D41402ABC4B2A76B9719D911017C592");
  EXPECT_EQ(e.CurrentSizeText(), "5");
}

TEST_F(FileEntryTest, CurrentDateIsTheFilesLastWriteTime) {
  Put("D.EXE", "x");
  testing::SetMTime(env_.DriveRoot() + "/D.EXE", 1996, 2, 7, 21, 5, 0);
  const auto made_e = FileEntry::Make("C:\\D.EXE", false);
  FileEntry& e = *made_e;
  e.ComputeCurrent(reader_);
  ASSERT_NE(e.Current(), nullptr);
  EXPECT_EQ(e.Current()->FileTime, PackTime(LocalTime{1996, 2, 7, 21, 5, 0, 0}));
}

// No query reads the file: only ComputeCurrent does, so a file that can not be read is
// told once, however many questions follow.
TEST_F(FileEntryTest, OnlyComputeCurrentReadsTheFile) {
  const auto made_e = FileEntry::Make("C:\\LATER.EXE", false);
  FileEntry& e = *made_e;
  e.SetSaved(Values(1, 2, 3));
  EXPECT_FALSE(e.ReadAttempted());
  e.ComputeCurrent(reader_);  // not there yet
  EXPECT_TRUE(e.ReadAttempted());
  EXPECT_FALSE(e.CurrentValid());
  EXPECT_EQ(e.Current(), nullptr);
  Put("LATER.EXE", "hello");
  EXPECT_EQ(e.CurrentCrcText(), "");
  EXPECT_EQ(e.CurrentMd5Text(), "");
  EXPECT_EQ(e.CurrentSizeText(), "");
  EXPECT_TRUE(e.ChecksumSame() && e.SizeSame() && e.DateSame());  // not read, not compared
  EXPECT_FALSE(e.AcceptCurrent());
  EXPECT_EQ(e.SavedSizeText(), "2");

  e.ComputeCurrent(reader_);
  EXPECT_TRUE(e.CurrentValid());
  EXPECT_FALSE(e.SizeSame());
  EXPECT_EQ(e.CurrentSizeText(), "5");
  Put("LATER.EXE", "hello world");  // the answers stay those of the read
  EXPECT_EQ(e.CurrentSizeText(), "5");
  EXPECT_EQ(e.CurrentCrcText(), "3610A686");
  EXPECT_TRUE(e.AcceptCurrent());
  EXPECT_EQ(e.SavedSizeText(), "5");
  e.ComputeCurrent(reader_);
  EXPECT_EQ(e.CurrentSizeText(), "11");
}

TEST_F(FileEntryTest, ComparisonOfEachField) {
  Put("CMP.EXE", "contents");
  struct Case {
    const char* what;
    bool use_md5;
    void (*change)(ValuesRecord&);
    bool checksum, size, date;
  } cases[] = {
      {"nothing", true, [](ValuesRecord&) {}, true, true, true},
      {"crc", false, [](ValuesRecord& v) { v.Crc32 ^= 1; }, false, true, true},
      {"size", false, [](ValuesRecord& v) { v.FileSize += 1; }, true, false, true},
      {"time", false, [](ValuesRecord& v) { v.FileTime += 1; }, true, true, false},
      {"md5 without UseMd5", false, [](ValuesRecord& v) { v.Md5[7] ^= 0xFF; }, true, true, true},
      {"md5 with UseMd5", true, [](ValuesRecord& v) { v.Md5[7] ^= 0xFF; }, false, true, true},
      {"all", true,
       [](ValuesRecord& v) {
         v.Crc32 ^= 1;
         v.FileSize = 0;
         v.FileTime = 0;
       },
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto made_e = FileEntry::Make("C:\\CMP.EXE", c.use_md5);
    FileEntry& e = *made_e;
    e.ComputeCurrent(reader_);
    ASSERT_NE(e.Current(), nullptr);
    ValuesRecord saved = *e.Current();
    c.change(saved);
    e.SetSaved(saved);
    e.ComputeCurrent(reader_);
    EXPECT_EQ(e.ChecksumSame(), c.checksum);
    EXPECT_EQ(e.SizeSame(), c.size);
    EXPECT_EQ(e.DateSame(), c.date);
  }
}

TEST_F(FileEntryTest, AcceptingWithoutMd5StoresZeroDigestThatLaterComparesChanged) {
  Put("Z.EXE", "payload");
  const auto made_without = FileEntry::Make("C:\\Z.EXE", false);
  FileEntry& without = *made_without;
  without.ComputeCurrent(reader_);
  ASSERT_TRUE(without.AcceptCurrent());
  ASSERT_NE(without.Saved(), nullptr);
  EXPECT_EQ(without.SavedMd5Text(), std::string(32, '0'));

  const auto made_with = FileEntry::Make("C:\\Z.EXE", true);

  FileEntry& with = *made_with;
  with.SetSaved(*without.Saved());
  with.ComputeCurrent(reader_);
  EXPECT_FALSE(with.ChecksumSame());
  EXPECT_TRUE(with.SizeSame());
  EXPECT_TRUE(with.DateSame());

  // Saved values the current ones share stay what they were when the file is read anew.
  const std::string saved_crc = without.SavedCrcText();
  Put("Z.EXE", "payload, changed");
  without.ComputeCurrent(reader_);
  EXPECT_EQ(without.SavedCrcText(), saved_crc);
  EXPECT_NE(without.CurrentCrcText(), saved_crc);
  EXPECT_FALSE(without.SizeSame());
  // Accepted, the current values are the saved ones; saved ones set outright then (a
  // database's update) leave the current ones as they were read.
  ASSERT_TRUE(without.AcceptCurrent());
  const std::string read_crc = without.CurrentCrcText();
  without.SetSaved(ValuesRecord{});
  EXPECT_EQ(without.CurrentCrcText(), read_crc);
  EXPECT_EQ(without.SavedCrcText(), "00000000");
}

TEST_F(FileEntryTest, AcceptOnUnreadableFileFailsAndKeepsSavedValues) {
  const auto made_fresh = FileEntry::Make("C:\\GONE.EXE", false);
  FileEntry& fresh = *made_fresh;
  EXPECT_FALSE(fresh.AcceptCurrent());
  EXPECT_EQ(fresh.Saved(), nullptr);

  const auto made_loaded = FileEntry::Make("C:\\GONE.EXE", false);

  FileEntry& loaded = *made_loaded;
  loaded.SetSaved(Values(7, 8, 9));
  EXPECT_FALSE(loaded.AcceptCurrent());
  ASSERT_NE(loaded.Saved(), nullptr);
  EXPECT_EQ(loaded.Saved()->Crc32, 9u);
}

TEST_F(FileEntryTest, SavedTexts) {
  const uint32_t stamp = PackTime(LocalTime{1999, 12, 21, 14, 5, 58, 0});
  const auto made_e = FileEntry::Make("C:\\T.EXE", true);
  FileEntry& e = *made_e;
  e.SetSaved(Values(stamp, -1, 0xABCD, 0xAB));
  EXPECT_EQ(e.SavedCrcText(), "0000ABCD");
  std::string md5;
  for (int i = 0; i < 16; ++i) md5 += "AB";
  EXPECT_EQ(e.SavedMd5Text(), md5);
  EXPECT_EQ(e.SavedSizeText(), "4294967295");  // the 32-bit field, shown unsigned
}

}  // namespace
// Saved attributes are shared between entries where they are equal: changing or
// accepting one entry's must never show in another's.
TEST(SharedAttributesTest, EqualPlainAttributesAreSharedAndStayEachEntrysOwn) {
  const auto plain = [](uint32_t mode, uint32_t uid) {
    EntryAttributes a;
    a.file.mode = mode;
    a.file.uid = uid;
    return a;
  };
  ValuesRecord values{};
  values.RecordSize = kValuesRecordSize;
  const auto made_a = FileEntry::Make("C:\\A", false);
  const auto made_b = FileEntry::Make("C:\\B", false);
  const auto made_c = FileEntry::Make("C:\\C", false);
  FileEntry &a = *made_a, &b = *made_b, &c = *made_c;
  for (FileEntry* e : {&a, &b}) {
    const EntryAttributes now = plain(0644, 0);
    e->TakeCurrent(&values, &now);
    ASSERT_TRUE(e->AcceptCurrent());
  }
  EXPECT_EQ(a.SavedAttributes(), b.SavedAttributes()) << "equal plain attributes are one object";

  // b's file becomes set-user-id and is accepted: a keeps 0644.
  const EntryAttributes setuid = plain(04755, 0);
  b.TakeCurrent(&values, &setuid);
  EXPECT_EQ(b.AttributeChanges(), kModeChanged);
  ASSERT_TRUE(b.AcceptCurrent());
  EXPECT_EQ(a.SavedAttributes()->file.mode, 0644u);
  EXPECT_EQ(b.SavedAttributes()->file.mode, 04755u);

  // Set outright on a, while its current ones were the saved ones: b is untouched, and
  // a's current ones stay what was read.
  a.SetSavedAttributes(plain(0600, 7));
  EXPECT_EQ(a.SavedAttributes()->file.uid, 7u);
  EXPECT_EQ(b.SavedAttributes()->file.uid, 0u);
  ASSERT_NE(a.CurrentAttributes(), nullptr);
  EXPECT_EQ(a.CurrentAttributes()->file.mode, 0644u);

  // What is not plain is never shared: a link's text, a capability, a digest.
  EntryAttributes link = plain(0644, 0);
  link.file.link = true;
  link.file.link_target = "A";
  EntryAttributes digest = plain(0644, 0);
  digest.has_sha256 = true;
  digest.sha256[0] = 1;
  for (const EntryAttributes& odd : {link, digest}) {
    c.TakeCurrent(&values, &odd);
    ASSERT_TRUE(c.AcceptCurrent());
    EXPECT_NE(c.SavedAttributes(), SharedAttributes(odd).get());
    EXPECT_EQ(*c.SavedAttributes(), odd);
  }
}

}  // namespace vk
