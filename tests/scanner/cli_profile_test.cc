// The profile of the console commands: named, DEFAULT.PRF, or the built-in defaults,
// and a profile that can be read but not written back.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "cli/command_profile.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::ReadFile;
using testing::TestEnv;
using testing::WriteFile;

constexpr char kProfileText[] =
    "[Varkolen]\r\nScanDrives=D\r\nNumExtensions=1\r\nExtension[0]=exe\r\nScanOptions=48\r\n";

class CommandProfileTest : public ::testing::Test {
 protected:
  std::string Home() const { return env_.Home(); }
  TestEnv env_;
};

TEST_F(CommandProfileTest, NamedDefaultAndBuiltInProfiles) {
  Profile profile;
  // No DEFAULT.PRF: the built-in defaults.
  ASSERT_TRUE(ChooseCommandProfile(std::nullopt, &profile));
  EXPECT_EQ(profile.ExtensionList, DefaultProfile().ExtensionList);

  WriteFile(Home() + "/DEFAULT.PRF", kProfileText);
  ASSERT_TRUE(ChooseCommandProfile(std::nullopt, &profile));
  EXPECT_EQ(profile.ScanDrives, "D");
  EXPECT_EQ(profile.ExtensionList, (std::vector<std::string>{"EXE"}));

  // The extension is always .PRF; a missing profile is refused and not created.
  WriteFile(Home() + "/NIGHTLY.PRF", "[Varkolen]\r\nScanDrives=E\r\n");
  ASSERT_TRUE(ChooseCommandProfile(Home() + "/NIGHTLY.TXT", &profile));
  EXPECT_EQ(profile.ScanDrives, "E");
  EXPECT_FALSE(ChooseCommandProfile(Home() + "/MISSING.PRF", &profile));
  EXPECT_FALSE(std::filesystem::exists(Home() + "/MISSING.PRF"));
}

TEST_F(CommandProfileTest, ANameHoldingWildcardsIsTheProfileOfThatName) {
  Profile profile;
  // P?.PRF beside PA.PRF is missing: refused, not loaded from PA.PRF and not created.
  WriteFile(Home() + "/PA.PRF", "[Varkolen]\r\nScanDrives=E\r\n");
  EXPECT_FALSE(ChooseCommandProfile(Home() + "/P?.PRF", &profile));
  EXPECT_FALSE(std::filesystem::exists(Home() + "/P?.PRF"));
  WriteFile(Home() + "/Q*.PRF", kProfileText);
  ASSERT_TRUE(ChooseCommandProfile(Home() + "/Q*.PRF", &profile));
  EXPECT_EQ(profile.ScanDrives, "D");
}

TEST_F(CommandProfileTest, AProfileThatCanNotBeWrittenBackStillServes) {
  WriteFile(Home() + "/RO.PRF", kProfileText);
  // Nothing can be replaced: a read-only medium, or a profile in a directory the user
  // may not write.
  testing::FaultEnv read_only(env_.env());
  read_only.Every().rename_error = EROFS;
  ScopedEnv scoped(&read_only);
  for (const std::optional<std::string>& name :
       {std::optional<std::string>(Home() + "/RO.PRF"), std::optional<std::string>()}) {
    if (!name) WriteFile(Home() + "/DEFAULT.PRF", kProfileText);
    Profile profile;
    ASSERT_TRUE(ChooseCommandProfile(name, &profile)) << name.value_or("DEFAULT.PRF");
    EXPECT_EQ(profile.ScanDrives, "D");
    EXPECT_EQ(profile.ExtensionList, (std::vector<std::string>{"EXE"}));
    EXPECT_EQ(profile.ScanOptions, 48u);
  }
  EXPECT_EQ(ReadFile(Home() + "/RO.PRF"), kProfileText);
}

}  // namespace
}  // namespace vk
