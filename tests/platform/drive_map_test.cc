#include "platform/drive_map.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/test_support.h"

namespace vk {
namespace {

TEST(DriveMapTest, ParsesEntriesAndIgnoresJunk) {
  DriveMap map = DriveMap::Parse("C=/;d=/srv/data/; junk ;1=/x;E=");
  EXPECT_EQ(map.Root('C'), "/");
  EXPECT_EQ(map.Root('D'), "/srv/data");
  EXPECT_FALSE(map.Has('E'));
  EXPECT_FALSE(map.Has('F'));
}

TEST(DriveMapTest, SystemPathsBecomeHostPaths) {
  DriveMap map = DriveMap::Parse("C=/;D=/srv/data");
  struct Case {
    const char* system;
    const char* host;
  } cases[] = {
      {"C:\\usr\\bin\\ls", "/usr/bin/ls"},
      {"C:\\", "/"},
      {"C:", "/"},
      {"D:\\a\\B.TXT", "/srv/data/a/B.TXT"},
      {"d:\\x", "/srv/data/x"},
      {"D:", "/srv/data"},
      {"D:rel", "/srv/data/rel"},
      // A "/" of the drive form stands for a host "\" inside a component.
      {"C:\\lib\\system-systemd/x2dcryptsetup.slice", "/lib/system-systemd\\x2dcryptsetup.slice"},
      {"D:\\a\\b/c", "/srv/data/a/b\\c"},
      {"D:\\/lead\\trail/", "/srv/data/\\lead/trail\\"},
      // From the host's root in the system form: the same rule.
      {"\\etc\\passwd", "/etc/passwd"},
      {"\\etc\\a/b", "/etc/a\\b"},
      // Host paths, absolute or relative, byte for byte.
      {"/etc/passwd", "/etc/passwd"},
      {"/etc/a\\b", "/etc/a\\b"},
      {"sub\\file", "sub\\file"},
      {"sub/file", "sub/file"},
  };
  for (const auto& c : cases) EXPECT_EQ(map.ToHost(c.system), c.host) << c.system;
  EXPECT_NE(map.ToHost("Q:\\x").find("nonexistent"), std::string::npos);
}

// Every host path on a drive has one drive form, and that form leads back to it.
TEST(DriveMapTest, HostPathsAndDriveFormsMapToEachOtherWithoutLoss) {
  DriveMap map = DriveMap::Parse("C=/;D=/srv/data");
  struct Case {
    const char* host;
    const char* drive_form;
  } cases[] = {
      {"/srv/data/a/b", "D:\\a\\b"},
      {"/srv/data/a\\b", "D:\\a/b"},
      {"/srv/data/\\\\", "D:\\//"},
      {"/srv/data/x\\/y\\", "D:\\x/\\y/"},
      {"/usr/lib/systemd/system/system-systemd\\x2dcryptsetup.slice",
       "C:\\usr\\lib\\systemd\\system\\system-systemd/x2dcryptsetup.slice"},
      {"/t\xff\n\x7f/\x01", "C:\\t\xff\n\x7f\\\x01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map.ToDriveForm(c.host), c.drive_form) << c.host;
    EXPECT_EQ(map.ToHost(c.drive_form), c.host) << c.drive_form;
  }
  // A relative host path is taken from the current directory, byte for byte too.
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(DriveMap::Parse("C=/").ToDriveForm("a\\b"),
            DriveMap::Parse("C=/").ToDriveForm(cwd + "/a\\b"));
}

// Qt puts the user's locale into the C library; a Turkish one upper-cases "i" to a
// letter outside ASCII, which must not cost drive I its lower-case form.
// Where the machine has no Turkish locale, one is built from the locale sources (Debian's
// locales package) into a directory of the test's own.
// In the Turkish locale the upper case of "i" is not "I" (ISO-8859-9: 0xDD), so a
// drive letter must not be cased by the locale. The build makes the locale beside the
// tests (TEST_LOCALES) where the host has none; failing that, the test makes it.
TEST(DriveMapTest, DriveLettersDoNotDependOnTheLocale) {
  constexpr const char* kTurkish = "tr_TR.ISO-8859-9";
  const std::string saved = setlocale(LC_ALL, nullptr);
  testing::TempDir locales;
  std::optional<testing::ScopedVariable> locpath;
  if (!setlocale(LC_ALL, kTurkish)) locpath.emplace("LOCPATH", TEST_LOCALES);
  if (!setlocale(LC_ALL, kTurkish)) {
    const std::string build = std::string("localedef -i tr_TR -f ISO-8859-9 '") +
                              (locales / kTurkish) + "' >/dev/null 2>&1";
    if (std::system(build.c_str()) == -1) GTEST_SKIP() << "cannot run localedef";
    locpath.reset();
    locpath.emplace("LOCPATH", locales.path().c_str());
  }
  if (!setlocale(LC_ALL, kTurkish))
    GTEST_SKIP() << "no Turkish locale, and localedef can not build one";
  DriveMap map = DriveMap::Parse("i=/srv/i");
  const std::optional<std::string> root = map.Root('I');
  const std::string host = map.ToHost("i:\\x");
  setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(root, "/srv/i");
  EXPECT_EQ(host, "/srv/i/x");
}

TEST(DriveMapTest, HostPathsTakeTheLongestRootAtAComponentBoundary) {
  DriveMap map = DriveMap::Parse("C=/;D=/srv/data;E=/srv/data/deep");
  EXPECT_EQ(map.ToDriveForm("/usr/bin/ls"), "C:\\usr\\bin\\ls");
  EXPECT_EQ(map.ToDriveForm("/srv/data/x/y"), "D:\\x\\y");
  EXPECT_EQ(map.ToDriveForm("/srv/data"), "D:\\");
  EXPECT_EQ(map.ToDriveForm("/srv/data/deep/f"), "E:\\f");
  // "/srv/database" is not inside "/srv/data".
  EXPECT_EQ(map.ToDriveForm("/srv/database/f"), "C:\\srv\\database\\f");

  // The host names one directory in several ways; each lies on the drive of that
  // directory, with its name in the one form the database knows.
  struct Case {
    const char* host;
    const char* drive_form;
  } cases[] = {
      {"//srv/data/x", "D:\\x"}, {"/srv//data/x", "D:\\x"},     {"/srv/./data/x", "D:\\x"},
      {"/srv/data//x", "D:\\x"}, {"/srv/data/./x/", "D:\\x\\"}, {"/srv/data/.", "D:\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(map.ToDriveForm(c.host), c.drive_form) << c.host;
  // So do roots written that way in the map.
  DriveMap loose = DriveMap::Parse("C=/;D=/srv//data/./");
  EXPECT_EQ(loose.Root('D'), "/srv/data");
  EXPECT_EQ(loose.ToDriveForm("/srv/data/x"), "D:\\x");

  DriveMap only_d = DriveMap::Parse("D=/srv/data");
  EXPECT_FALSE(only_d.ToDriveForm("/etc/passwd").has_value());
  EXPECT_FALSE(only_d.ToDriveForm("/srv/database").has_value());
}

TEST(DriveMapTest, TheNameStartsAfterTheLastSeparatorOrTheDrive) {
  struct Case {
    const char* path;
    size_t start;
  } cases[] = {
      {"C:\\DIR\\FILE.EXE", 7},
      {"C:FILE", 2},
      {"C:", 2},
      {"FILE", 0},
      {"/srv/a:b", 5},
      {"a:b:c", 2},
      {"backup-08:00", 0},
      {"1:x", 0},
      {"", 0},
      {"\\DIR\\", 5},
      // Each form splits at its own separator only.
      {"C:\\DIR\\a/b", 7},
      {"C:a/b", 2},
      {"\\a/b", 1},
      {"/srv/a\\b", 5},
      {"DIR\\x", 0},
      {"DIR/x", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(NameStart(c.path), c.start) << c.path;
}

TEST(DriveMapTest, TheDrivesFileLivesInTheConfigDirectory) {
  testing::TempDir dir;
  testing::ScopedVariable drives("VARKOLEN_DRIVES", nullptr);
  testing::ScopedVariable home("HOME", (dir.path() + "/home").c_str());
  testing::WriteFile(dir / "xdg/varkolen/drives", "D=/srv/from-xdg\n");
  testing::WriteFile(dir / "home/.config/varkolen/drives", "E=/srv/from-home\n");
  {
    testing::ScopedVariable xdg("XDG_CONFIG_HOME", (dir.path() + "/xdg").c_str());
    EXPECT_EQ(DriveMap::FromEnvironment().Root('D'), "/srv/from-xdg");
  }
  {
    // A relative XDG_CONFIG_HOME is not a config directory: the one below HOME is used.
    testing::ScopedVariable xdg("XDG_CONFIG_HOME", "xdg");
    const DriveMap map = DriveMap::FromEnvironment();
    EXPECT_FALSE(map.Has('D'));
    EXPECT_EQ(map.Root('E'), "/srv/from-home");
  }
  {
    testing::ScopedVariable xdg("XDG_CONFIG_HOME", (dir.path() + "/nothing").c_str());
    EXPECT_EQ(DriveMap::FromEnvironment().Root('C'), "/");  // no file: C is the root
  }
}

}  // namespace
}  // namespace vk
