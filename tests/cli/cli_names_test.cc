// Names of every kind through varkolen-cli, as a user meets them: a backslash, control
// characters, bytes that are not UTF-8 and paths longer than 255 characters are
// scanned, found again unchanged, exported and checked, and no text line shows a
// control character. (The JSON lines of such names: json_lines_test.py.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/drive_database.h"
#include "platform/env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::ReadFile;
using testing::WriteFile;

struct CliRun {
  int status = -1;
  std::string out, err;
};

// Lines of a text, split at "\n" (a "\r" before it stays).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A name as the host holds it, as the database keeps it, and as text lines show it.
struct Name {
  const char* what;
  std::string host;        // below the drive's root
  std::string drive_form;  // the database key
  std::string shown;       // in every text line
};

const std::string kLongDir(200, 'd');
const std::string kLongFile(200, 'f');

const std::vector<Name>& Names() {
  static const std::vector<Name> names = {
      {"backslash", "system-systemd\\x2dcryptsetup.slice", "C:\\system-systemd/x2dcryptsetup.slice",
       "C:\\system-systemd/x2dcryptsetup.slice"},
      {"newline", "new\nC:\\forged.bin", "C:\\new\nC:/forged.bin", "C:\\new?C:/forged.bin"},
      {"tab, CR and DEL", "t\tc\r\x7f.bin", "C:\\t\tc\r\x7f.bin", "C:\\t?c??.bin"},
      {"not UTF-8", "bad\xff\xfe.bin", "C:\\bad\xff\xfe.bin", "C:\\bad\xff\xfe.bin"},
      {"C1 controls", "c1\x85\xc2\x9b.bin", "C:\\c1\x85\xc2\x9b.bin", "C:\\c1??.bin"},
      {"a directory with a backslash", "d\\ir/in\\side", "C:\\d/ir\\in/side", "C:\\d/ir\\in/side"},
      {"longer than 255", kLongDir + "/" + kLongFile, "C:\\" + kLongDir + "\\" + kLongFile,
       "C:\\" + kLongDir + "\\" + kLongFile},
      {"plain", "plain.bin", "C:\\plain.bin", "C:\\plain.bin"},
  };
  return names;
}

class CliNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Name& n : Names())
      WriteFile(env_.DriveRoot('C') + "/" + n.host, "contents of " + n.host);
    // Every file, with MD5.
    WriteFile(Tmp() + "/N.PRF",
              "[Varkolen]\r\nNumExtensions=0\r\nScanDrives=C\r\nScanOptions=16\r\n");
  }

  std::string Tmp() const { return env_.dir().path(); }

  CliRun Cli(const std::string& args) {
    const std::string out = Tmp() + "/stdout", err = Tmp() + "/stderr";
    const std::string command =
        "cd '" + Tmp() + "' && env VARKOLEN_HOME='" + env_.Home() +
        "' VARKOLEN_DRIVES='C=" + env_.DriveRoot('C') + "' VARKOLEN_NO_SOUND=1 XDG_CONFIG_HOME='" +
        Tmp() + "/config'" + " XDG_RUNTIME_DIR='" + Tmp() + "/run' LC_ALL=C '" VARKOLEN_CLI "' " +
        args + " >'" + out + "' 2>'" + err + "'";
    testing::MakeDirs(Tmp() + "/run");
    CliRun run;
    const int rc = std::system(command.c_str());
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

  std::vector<std::string> DatabaseNames() {
    DriveDatabase database('C');
    EXPECT_TRUE(database.Load());
    EXPECT_EQ(database.ReadError(), 0);
    std::vector<std::string> names;
    for (size_t i = 0; i < database.Count(); ++i) names.emplace_back(database.At(i)->Name());
    return names;
  }

  testing::TestEnv env_;
};

TEST_F(CliNamesTest, EveryNameIsScannedFoundAgainAndShownWithoutControlCharacters) {
  CliRun run = Cli("scan N.PRF");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines = Lines(run.out);
  EXPECT_TRUE(Has(
      lines, "Scan for drive C: ends. " + std::to_string(Names().size()) + " files processed."));
  // One added line a name, none split or forged by what the name holds.
  EXPECT_EQ(lines.size(), Names().size() + 4) << run.out;  // started, ends, digests, time
  for (const Name& n : Names())
    EXPECT_TRUE(Has(lines, (n.shown + " added to database.").substr(0, 254))) << n.what;

  // The database holds the exact names, each leading back to its file.
  std::vector<std::string> expected;
  for (const Name& n : Names()) expected.push_back(n.drive_form);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DatabaseNames(), expected);
  for (const Name& n : Names())
    EXPECT_EQ(Env::Get().HostPath(n.drive_form), env_.DriveRoot('C') + "/" + n.host) << n.what;

  // Found again as they were: no change, nothing added or missing.
  run = Cli("scan N.PRF");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[1],
            "Scan for drive C: ends. " + std::to_string(Names().size()) + " files processed.");
  EXPECT_EQ(DatabaseNames(), expected);
}

TEST_F(CliNamesTest, TheExportShowsEveryNameOnItsOwnRow) {
  ASSERT_EQ(Cli("scan N.PRF").status, 0);
  // How a row begins, its name then the next field.
  struct Format {
    const char* name;
    std::string (*row)(const std::string& shown);
    size_t header_lines;
  } formats[] = {
      {"csv", [](const std::string& s) { return "\"" + s + "\",\""; }, 0},
      {"csv-noquotes", [](const std::string& s) { return s + ","; }, 0},
      {"list", [](const std::string& s) { return s + " "; }, 2},
  };
  for (const Format& f : formats) {
    const std::string output = Tmp() + "/export." + f.name;
    const CliRun run =
        Cli("export '" + output + "' --profile N.PRF --fields crc --format " + f.name);
    ASSERT_EQ(run.status, 0) << f.name << run.err;
    const std::vector<std::string> lines = Lines(ReadFile(output));
    EXPECT_EQ(lines.size(), f.header_lines + Names().size()) << f.name << "\n" << ReadFile(output);
    for (const Name& n : Names()) {
      const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with(f.row(n.shown));
      });
      EXPECT_TRUE(found) << f.name << ": " << n.what;
    }
  }
}

TEST_F(CliNamesTest, EachNameIsCheckedByItsHostPathAndByItsDriveForm) {
  ASSERT_EQ(Cli("scan N.PRF").status, 0);
  for (const Name& n : Names()) {
    for (const std::string& given : {env_.DriveRoot('C') + "/" + n.host, n.drive_form}) {
      const std::string quoted = "'" + given + "'";
      const CliRun run = Cli("check " + quoted);
      EXPECT_EQ(run.status, 0) << n.what << ": " << run.out << run.err;
      const std::vector<std::string> lines = Lines(run.out);
      ASSERT_FALSE(lines.empty()) << n.what;
      // The field shows the name shortened, and never a control character.
      EXPECT_TRUE(lines[0].starts_with("File Name: C:")) << lines[0];
      // The values, then saved and current attributes of five rows each.
      EXPECT_EQ(lines.size(), 12u + 12u) << n.what << "\n" << run.out;
      EXPECT_EQ(lines[0].find_first_of("\t\r\n\x7f"), std::string::npos) << n.what;
    }
  }
}

}  // namespace
}  // namespace vk
