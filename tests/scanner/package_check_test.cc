// Package-aware scans over a made-up dpkg root: which lines a change gets when its
// package explains it, when it does not, and for files the packages do not vouch for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/drive_database.h"
#include "engine/reader.h"
#include "md5/md5.h"
#include "platform/dpkg_database.h"
#include "platform/sync.h"
#include "platform/window_poster.h"
#include "scanner/channels.h"
#include "scanner/scan.h"
#include "settings/scan_options.h"
#include "tests/scanner/channel_collector.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using testing::ChannelCollector;
using testing::ReadFile;
using testing::WriteFile;

// Gives the digest as 32 lowercase hex digits, the form in which WriteDatabase puts it into the
// md5sums and Conffiles lines.
std::string Md5Hex(const std::string& bytes) {
  alignas(8) unsigned char context[kMd5ContextSize];
  unsigned char digest[16];
  MD5INIT(context);
  MD5UPDATE(context, reinterpret_cast<const unsigned char*>(bytes.data()),
            static_cast<uint32_t>(bytes.size()));
  MD5FINAL(digest, context);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    // High half first: a byte 0xa7 becomes "a7".
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// A root with three packages: "tools" (a conffile, a file listed under the merged /bin,
// a file another package diverted), "other" (the diverting package) and "broken", which
// is half installed; drive C is its /usr.
class PackageCheckTest : public ::testing::Test {
 protected:
  // The admin directories come first because creating them also creates the root that the two
  // links are placed in. The /bin link may be made before its target exists, since a link stores
  // only the text of its path.
  void SetUp() override {
    root_ = env_.dir() / "root";
    admin_ = root_ + "/var/lib/dpkg";
    fs::create_directories(admin_ + "/info");
    // From here on one file has several paths: what Put writes as bin/a on drive C is also
    // usr/bin/a and bin/a below the root.
    fs::create_directory_symlink(env_.DriveRoot('C'), root_ + "/usr");
    fs::create_directory_symlink("usr/bin", root_ + "/bin");
    fs::create_directories(Usr("bin"));
    fs::create_directories(Usr("share/tools"));
    Put("bin/a", "tool a", "tools", "bin/a");  // listed as dpkg lists it under merged /usr
    Put("share/tools/tools.conf", "setting=1", "tools", "usr/share/tools/tools.conf");
    // Both packages list usr/bin/e, each with its own digest. That works because sums_ is keyed by
    // package first; the diversion alone tells which of the two files on disk belongs to tools.
    Put("bin/e.distrib", "the tools' e", "tools", "usr/bin/e");  // diverted by "other"
    Put("bin/e", "other's e", "other", "usr/bin/e");
    Put("bin/b", "other b", "other", "usr/bin/b");
    Put("bin/c", "broken c", "broken", "usr/bin/c");
    // Written without Put, so no package lists it. Its contents are noted by hand because the
    // restoring loop of the tests goes through contents_.
    WriteFile(Usr("bin/d"), "no package");
    contents_["bin/d"] = "no package";
    versions_ = {{"tools", "1.0"}, {"other", "2:2.0-1"}, {"broken", "3.0"}};
    WriteDatabase();
    // Three lines make one diversion: the path as listed, the path it is moved to, and the package
    // that diverts it.
    WriteFile(admin_ + "/diversions", "/usr/bin/e\n/usr/bin/e.distrib\nother\n");
    root_variable_.emplace("DPKG_ROOT", root_.c_str());
  }

  std::string Usr(const std::string& rel) const { return env_.DriveRoot('C') + "/" + rel; }

  // A file of a package with the digest its package lists for it (`listed` as the
  // package names it).
  void Put(const std::string& rel, const std::string& contents, const std::string& package,
           const std::string& listed) {
    // Changes the file and the maps in memory, but not the lists on disk: a package change is
    // complete only after WriteDatabase. A bare WriteFile leaves digest and contents_ as they
    // were, which is how the tests tamper with a file.
    WriteFile(Usr(rel), contents);
    contents_[rel] = contents;
    sums_[package][listed] = Md5Hex(contents);
  }

  // Writes the status file and the lists of each package anew from versions_ and sums_. The loop
  // runs over versions_, so a package with digests but no version would not be written.
  void WriteDatabase() {
    std::string status;
    for (const auto& [name, version] : versions_) {
      status += "Package: " + name + "\nStatus: install ok " +
                std::string(name == "broken" ? "half-installed" : "installed") +
                "\nArchitecture: amd64\nVersion: " + version + "\n";
      // The conffile's digest stands here and, through the loop below, in the md5sums of tools as
      // well.
      if (name == "tools")
        status += "Conffiles:\n /usr/share/tools/tools.conf " +
                  sums_["tools"]["usr/share/tools/tools.conf"] + "\n";
      // An empty line ends a package's paragraph in the status file.
      status += "\n";
      std::string sums, list;
      for (const auto& [path, md5] : sums_[name]) {
        // The md5sums line has two spaces and a path without a leading slash, while the list line
        // has the slash: "bin/a" here is "/bin/a" there.
        sums += md5 + "  " + path + "\n";
        list += "/" + path + "\n";
      }
      WriteFile(admin_ + "/info/" + name + ".md5sums", sums);
      WriteFile(admin_ + "/info/" + name + ".list", list);
    }
    WriteFile(admin_ + "/status", status);
  }

  struct Result {
    std::vector<std::string> information, warnings;
    int status = 0;
  };
  // Runs one whole scan of drive C on a thread of its own and returns its lines and status. By
  // default changed files are not replaced in the database, so an unexplained change stays visible
  // to the next scan.
  Result Scan(bool accept_updates = true, uint32_t options = kUseMd5) {
    ScanSettings settings;
    settings.drives = "C";
    settings.scan_options = options;
    settings.package_check = true;
    settings.accept_package_updates = accept_updates;
    Result result;
    {
      ChannelCollector info(channels_.Information());
      ChannelCollector warn(channels_.Warnings());
      // The context serves all scans of a test, so counts left by the scan before would otherwise
      // enter this one's status.
      context_.counters().ResetForScan();
      WaitingPoster poster;
      Thread thread;
      EXPECT_TRUE(thread.Start([&] { ScanThread(context_, settings, poster); }, kScanThreadStack));
      EXPECT_TRUE(poster.WaitForScan(20000));
      // The thread uses settings and poster by reference, so it must have ended before they go out
      // of scope. Joining before the collectors stop also lets them receive its last lines.
      thread.Join();
      result.information = info.Stop();
      result.warnings = warn.Stop();
    }
    // Drops the lines that come with a scan whatever it finds, so that a scan with nothing to tell
    // gives an empty list. The count of files changed by packages stays in.
    std::erase_if(result.information, [](const std::string& line) {
      return line.starts_with("Scan started") || line.starts_with("Database of drive ") ||
             line.starts_with("Scan for drive");
    });
    result.status = ScanStatus(context_.counters());
    return result;
  }

  testing::TestEnv env_;
  std::string root_, admin_;
  // Package, then path as the package lists it (not as it lies on drive C), then digest.
  std::map<std::string, std::map<std::string, std::string>> sums_;
  std::map<std::string, std::string> contents_;  // what each file holds as it should
  std::map<std::string, std::string> versions_;
  // Optional because its value, the root's path, is known only in SetUp.
  std::optional<testing::ScopedVariable> root_variable_;
  Channels channels_;
  ChecksumReader reader_{ChecksumReader::ChooseReadBufferSize(0)};
  // Must stay below channels_ and reader_: members are built in the order of their declaration,
  // and this one is built from both.
  ScanContext context_{channels_, reader_};
};

TEST_F(PackageCheckTest, TheDatabaseIsReadAsDpkgVerifyReadsIt) {
  const auto dpkg = DpkgDatabase::Read();
  ASSERT_NE(dpkg, nullptr);
  std::map<std::string, std::string> owners;
  dpkg->ForEach([&](const std::string& host, const PackageFile& file) {
    // Entries without a digest are passed over. The paths are then made relative to drive C, with
    // links resolved, so that the expected names do not depend on the root's place.
    if (file.has_md5)
      owners[fs::relative(host, env_.DriveRoot('C')).string()] =
          dpkg->packages()[file.package].name + (file.conffile ? " conffile" : "");
  });
  // /bin/a is /usr/bin/a; the diverted e of tools is e.distrib; broken is not installed.
  EXPECT_EQ(owners,
            (std::map<std::string, std::string>{{"bin/a", "tools"},
                                                {"bin/b", "other"},
                                                {"bin/e", "other"},
                                                {"bin/e.distrib", "tools"},
                                                {"share/tools/tools.conf", "tools conffile"}}));
}

TEST_F(PackageCheckTest, EachChangeIsToldAsItsPackageExplainsItOrNot) {
  // The change runs when the loop reaches its case, not when the table is built. The cases share
  // one root and build on each other: versions rise from 1.1 to 1.3, and bin/f stays once it was
  // added.
  struct Case {
    const char* what;
    std::function<void()> change;
    bool accept_updates;
    std::vector<std::string> information, warnings;
    int status;
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}, true, {}, {}, 0},
      {"tampered with no upgrade",
       [&] { WriteFile(Usr("bin/b"), "other B"); },
       true,
       {"C:\\bin\\b checksum changed!"},
       {"C:\\bin\\b does not match package other 2:2.0-1.", "C:\\bin\\b checksum changed!"},
       kStatusChangedFiles},
      {"a conffile edited",
       [&] { WriteFile(Usr("share/tools/tools.conf"), "setting=2"); },
       true,
       {"C:\\share\\tools\\tools.conf checksum changed!"},
       {"C:\\share\\tools\\tools.conf checksum changed!"},
       kStatusChangedFiles},
      {"a diverted file",
       [&] { WriteFile(Usr("bin/e.distrib"), "the tools' E"); },
       true,
       {"C:\\bin\\e.distrib checksum changed!"},
       {"C:\\bin\\e.distrib does not match package tools 1.0.",
        "C:\\bin\\e.distrib checksum changed!"},
       kStatusChangedFiles},
      {"a file of a half-installed package",
       [&] { WriteFile(Usr("bin/c"), "broken C"); },
       true,
       {"C:\\bin\\c checksum changed!"},
       {"C:\\bin\\c checksum changed!"},
       kStatusChangedFiles},
      {"a file of no package",
       [&] { WriteFile(Usr("bin/d"), "no Package"); },
       true,
       {"C:\\bin\\d checksum changed!"},
       {"C:\\bin\\d checksum changed!"},
       kStatusChangedFiles},
      {"upgraded, the new values saved",
       [&] {
         // Put moves file, digest and contents_ together, so the new text becomes what the file
         // should hold and later cases restore this one, not the first.
         Put("bin/a", "tool a, version 1.1", "tools", "bin/a");
         Put("bin/f", "a new file of tools", "tools", "usr/bin/f");
         versions_["tools"] = "1.1";
         WriteDatabase();
       },
       true,
       {"C:\\bin\\a changed by package tools 1.1.", "C:\\bin\\f added by package tools 1.1.",
        "2 files changed by packages on drive C:."},
       {},
       0},
      {"upgraded, not saved",
       [&] {
         // Only bin/a differs this time, hence a count of 1. The lines have the same form as in an
         // accepted upgrade; the status is what tells the two apart.
         Put("bin/a", "tool a, version 1.2", "tools", "bin/a");
         versions_["tools"] = "1.2";
         WriteDatabase();
       },
       false,
       {"C:\\bin\\a changed by package tools 1.2.", "1 files changed by packages on drive C:."},
       {},
       kStatusPackageChanges},
      {"tampered after an upgrade",
       [&] {
         Put("bin/a", "tool a, version 1.3", "tools", "bin/a");
         versions_["tools"] = "1.3";
         WriteDatabase();
         // The lists keep the digest of the 19-character text while the file now holds 29
         // characters, so the upgrade does not explain it. The other tampered files keep their
         // length, which is why only this case also reports a size change.
         WriteFile(Usr("bin/a"), "tool a, version 1.3, tampered");
       },
       true,
       {"C:\\bin\\a checksum changed, size changed!"},
       {"C:\\bin\\a does not match package tools 1.3.",
        "C:\\bin\\a checksum changed, size changed!"},
       kStatusChangedFiles},
  };
  // The first scan is the baseline, and every file is what its package lists.
  const Result first = Scan();
  // Fatal, since each case below is measured against this baseline.
  ASSERT_EQ(first.status, 0) << (first.warnings.empty() ? "" : first.warnings[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The change keeps the files' times: only their contents and the lists tell.
    std::map<std::string, fs::file_time_type> times;
    // Taken before the change, so a file that the change adds is not in the map and keeps its own
    // time. The times are put back by path, so a case that removed a file would make that step
    // fail.
    for (const auto& entry : fs::recursive_directory_iterator(env_.DriveRoot('C')))
      if (entry.is_regular_file()) times[entry.path()] = entry.last_write_time();
    c.change();
    for (const auto& [path, time] : times) fs::last_write_time(path, time);
    const Result got = Scan(c.accept_updates);
    // Within a directory the walk takes the host's order.
    const auto sorted = [](std::vector<std::string> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    EXPECT_EQ(sorted(got.information), sorted(c.information));
    // Compared unsorted: the warnings of a case concern a single file, and the package line must
    // come before the checksum line.
    EXPECT_EQ(got.warnings, c.warnings);
    EXPECT_EQ(got.status, c.status);
    // Only the unchanged case and the saved upgrade get here; a second scan must find the upgraded
    // values already in the database.
    if (c.status == 0) {
      const Result next = Scan();
      EXPECT_TRUE(next.information.empty() && next.warnings.empty()) << "told once";
    }
    // Put back as it should be, and settled, for the next case.
    for (const auto& [rel, contents] : contents_) WriteFile(Usr(rel), contents);
    (void)Scan(true, kUseMd5 | kReplaceChanged);
    // The scan before this one may still report the restoring itself while it replaces the
    // records, so its result is ignored. This one has to be silent, or the next case would inherit
    // its lines.
    const Result settled = Scan();
    EXPECT_EQ(settled.status, 0);
    EXPECT_TRUE(settled.information.empty() && settled.warnings.empty());
  }
}

// A file that is not what its package lists is told on the first scan too.
TEST_F(PackageCheckTest, AMismatchIsToldOnTheFirstScan) {
  // No scan has run yet, so there is no earlier value to compare with: the package's digest alone
  // gives the warning, and no "checksum changed!" line goes with it.
  WriteFile(Usr("bin/b"), "other B");
  const Result first = Scan();
  EXPECT_EQ(first.warnings,
            std::vector<std::string>{"C:\\bin\\b does not match package other 2:2.0-1."});
  EXPECT_EQ(first.status, kStatusChangedFiles);
  // The file has not changed since the first scan, yet it still differs from its package's digest,
  // so the status must not fall back to 0.
  EXPECT_EQ(Scan().status, kStatusChangedFiles) << "told on every scan";
}

}  // namespace
}  // namespace vk
