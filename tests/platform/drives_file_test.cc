// The drives file: a map, nothing when there is no file, and a fault (never C=/) for a
// file that gives no drive or can not be read as one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/drive_map.h"
#include "platform/named_file.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(DrivesFileTest, AFileThatGivesNoDriveIsAFaultNeverTheDefaultMap) {
  using Kind = DriveMapFault::Kind;
  TempDir dir;
  const std::string file = dir / "drives";
  struct Case {
    const char* what;
    std::string contents;  // written as the file unless special says otherwise
    Kind fault;
  };
  const Case cases[] = {
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "C=/srv\n",
       Kind::kNoValidEntry},
      {"blanks around =", "C = /srv\n", Kind::kNoValidEntry},
      {"colon", "C:/srv\n", Kind::kNoValidEntry},
      {"NUL", std::string("C=/srv\0/x\n", 10), Kind::kNoValidEntry},
      {"empty", "", Kind::kNoValidEntry},
      {"over 1 MiB", "C=/srv\n" + std::string(kNamedFileLimit, '\n'), Kind::kTooLarge},
      {"device", "/dev/zero", Kind::kNotRegular},
      {"FIFO", "fifo", Kind::kNotRegular},
      {"directory", "directory", Kind::kNotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(file);
    if (c.contents == "/dev/zero") {
      std::filesystem::create_symlink("/dev/zero", file);
    } else if (c.contents == "fifo") {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);  // a blocking open would wait for a writer
    } else if (c.contents == "directory") {
      std::filesystem::create_directory(file);
    } else {
      WriteFile(file, c.contents);
    }
    const std::optional<DriveMap> map = DriveMap::FromFile(file);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->Fault().kind, c.fault);
    EXPECT_EQ(map->Fault().file, file);
    for (char letter = 'A'; letter <= 'Z'; ++letter) EXPECT_FALSE(map->Has(letter)) << letter;
  }
}

TEST(DrivesFileTest, ValidEntriesServeAndNoFileMeansNoMap) {
  TempDir dir;
  WriteFile(dir / "drives",
            "\xEF\xBB\xBF"
            "C=/ignored\r\nD=/srv/data\r\n# a note\r\nE=/mnt\r\n");
  const std::optional<DriveMap> map = DriveMap::FromFile(dir / "drives");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->Fault().kind, DriveMapFault::kNone);
  EXPECT_FALSE(map->Has('C'));
  EXPECT_EQ(map->Root('D'), "/srv/data");
  EXPECT_EQ(map->Root('E'), "/mnt");
  EXPECT_FALSE(DriveMap::FromFile(dir / "missing").has_value());
}

}  // namespace
}  // namespace vk
