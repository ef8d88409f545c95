/*
 * Runs the check command inside the test process and compares its exit status, standard output and
 * console text. The status tells what the check found: 0 for an unchanged file, 1 for a new,
 * changed or unreadable one, 3 for a name that is already being shown, and kExitUsage for
 * arguments that can not be used. A run with --update therefore still ends with 1, and a second
 * run shows whether the values were stored. The tests share the process-wide dialog table, which
 * is cleared before each of them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "scanner/check/single_file_check.h"
#include "tests/support/host_fixture.h"

namespace vk {
namespace {

using testing::HostFixture;

constexpr std::string_view kName = "C:\\DIR\\A.EXE";

class CheckCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InfoDialogTable::Process().Clear();
    host.MakeFile(kName, "0123456789");
  }

  // Builds the argument vector as main would get it, with the command's name first. The name is
  // inserted before the pointers are taken, because an insertion may move the strings they point
  // into. Output is cleared first, so a test sees the text of its last run alone.
  int Run(std::vector<std::string> args) {
    host.env().ClearOutput();
    args.insert(args.begin(), "check");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return RunCheckCommand(static_cast<int>(argv.size()), argv.data());
  }

  HostFixture host;
};

TEST_F(CheckCommandTest, UnchangedFilePrintsTheDialogAndExitsZero) {
  host.Accept({std::string(kName)});
  EXPECT_EQ(Run({std::string(kName)}), 0);
  const std::string values =
      "Size: 10 Bytes\n"
      "Date: 12/21/1999 (2/05 PM)\n"
      "CRC32 Checksum: A684C7C6\n"
      "MD5 Checksum: 781E5E245D69B566979B86E28D23F2C7\n";
  // The file's own owner and mode, as the host gives them.
  struct stat st;
  // Owner and mode depend on the user and umask the test runs under, so they are read from the
  // file rather than written into the expected text.
  ASSERT_EQ(stat(host.Host(kName).c_str(), &st), 0);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const std::string attributes = "Type: file\nMode: " + std::string(mode) +
                                 "\nOwner: " + std::to_string(st.st_uid) +
                                 "\nGroup: " + std::to_string(st.st_gid) + "\nCapabilities: none\n";
  EXPECT_EQ(host.env().Stdout(), "File Name: C:\\DIR\\A.EXE\nSaved Values\n" + values +
                                     "Current Values\n" + values + "Saved Attributes\n" +
                                     attributes + "Current Attributes\n" + attributes +
                                     "Button 1: removed, ~Ok centred\n");
  EXPECT_EQ(host.env().Console(), "");
}

TEST_F(CheckCommandTest, NewFileIsAddedWithUpdate) {
  // The status is 1 although the update succeeds, since the file was new when it was checked. The
  // plain run at the end gives 0 and so proves that the entry was saved.
  EXPECT_EQ(Run({host.Host(kName), "--update"}), 1);  // a host path is taken as well
  const std::string out = host.env().Stdout();
  EXPECT_NE(out.find("Saved Values\nSize:\nDate:\nCRC32 Checksum:\nMD5 Checksum:\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Button 1: ~Add to Database & Dismiss\nDatabase updated.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Run({std::string(kName)}), 0);
}

TEST_F(CheckCommandTest, ChangedFileMarksTheRedPairs) {
  host.Accept({std::string(kName)});
  host.MakeFile(kName, "9876543210");  // same size and date, other contents
  EXPECT_EQ(Run({std::string(kName)}), 1);
  const std::string out = host.env().Stdout();
  EXPECT_NE(out.find("Saved Values\nSize: 10 Bytes\nDate: 12/21/1999 (2/05 PM)\nCRC32 Checksum: "
                     "A684C7C6 [red]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Current Values\nSize: 10 Bytes\n"), std::string::npos) << out;
  // Two differing pairs, CRC32 and MD5, marked on both the saved and the current side: 2 x 2 = 4
  // marks. A red size or date would raise the count.
  EXPECT_EQ(std::count(out.begin(), out.end(), '['), 4) << out;
  EXPECT_NE(out.find("Button 1: ~Update Database & Dismiss\n"), std::string::npos);
  EXPECT_EQ(Run({std::string(kName), "--update"}), 1);
  EXPECT_EQ(Run({std::string(kName)}), 0);
}

TEST_F(CheckCommandTest, UnreadableFileWarnsOnStandardError) {
  host.Accept({std::string(kName)});
  // EIO is 5 on Linux, which is the code the warning shows.
  host.env().For(std::string(kName)).open_error = EIO;
  EXPECT_EQ(Run({std::string(kName), "--update"}), 1);
  EXPECT_EQ(host.env().Console(), "C:\\DIR\\A.EXE can not be accessed. Error code: 5\n");
  const std::string out = host.env().Stdout();
  EXPECT_NE(out.find("Current Values\nSize: [red]\nDate: [red]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Button 1: removed, ~Ok centred\nNothing to update: button 1 is removed.\n"),
            std::string::npos)
      << out;
}

TEST_F(CheckCommandTest, UsageErrorsAndNamesOnNoDrive) {
  // In order: no name, an option without a name, two names, an unknown option, a host path outside
  // the mapped drives, and a drive letter that is not mapped.
  const std::vector<std::vector<std::string>> cases = {
      {},       {"--update"}, {"C:\\A", "C:\\B"}, {"C:\\A", "--force"}, {"/surely/on/no/drive"},
      {"Q:\\A"}};
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), kExitUsage) << (args.empty() ? "no arguments" : args[0]);
    // Errors go to the console alone, so a script reading standard output gets no partial dialog.
    EXPECT_EQ(host.env().Stdout(), "");
    EXPECT_NE(host.env().Console(), "");
  }
}

TEST_F(CheckCommandTest, NameShownElsewhereIsRefused) {
  // Holds the name for the rest of the test, as an open dialog in this process would.
  std::unique_ptr<CheckRequest> open;
  ASSERT_EQ(CheckRequest::Begin(kName, &open, host.io()), CheckStart::kStarted);
  EXPECT_EQ(Run({std::string(kName)}), 3);
  EXPECT_EQ(host.env().Stdout(), "");
  EXPECT_NE(host.env().Console().find("already being shown"), std::string::npos);
}

}  // namespace
}  // namespace vk
