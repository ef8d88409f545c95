// Whole runs of Lorvane inside the test process: a real tree on drive C, standard
// output and the console screen caught by the Env, faults injected through it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "lister/lorvane.h"
#include "tests/lister/lister_test_env.h"

namespace vk {
namespace {

using testing::LorvaneFixture;
using testing::MakeDirs;
using testing::Names;
using testing::WriteFile;
using Strings = std::vector<std::string>;

const std::string kBanner = "Lorvane\r\n\r\n\r\n";
const std::string kProgress = "One moment please...\r\n";

TEST(LorvaneRun, ValuesOfRealFiles) {
  LorvaneFixture fx;
  WriteFile(fx.C("X/digits.txt"), "123456789");
  WriteFile(fx.C("X/EMPTY"), "");
  testing::SetMTime(fx.C("X/digits.txt"), 1996, 3, 7, 21, 5, 30);
  testing::SetMTime(fx.C("X/EMPTY"), 2024, 1, 2, 0, 0, 0);

  ASSERT_EQ(fx.Run({"C:\\X\\*", "ALL"}), 0);
  EXPECT_EQ(fx.env().Stdout(),
            kBanner +
                "Name            Size      Date                  CRC32    MD5\r\n"
                "\r\n"
                "C:\\X\\EMPTY              0 01/02/2024 (12:00 AM) 00000000 "
                "D41D8CD98F00B204E9800998ECF8427E\r\n"
                "C:\\X\\digits.txt         9 03/07/1996 ( 9:05 PM) CBF43926 "
                "25F9E794323B453885F5181F1B624D0B\r\n"
                "\r\n"
                "2 Files\r\n");
  EXPECT_EQ(fx.env().Console(), kProgress);
}

// Every column of every row starts at the character offset of its header, whatever
// the bytes of the name; a file too old for a packed time still fills the date column.
TEST(LorvaneRun, ColumnsLineUpForEveryName) {
  struct Case {
    std::string file;   // under C:\X\ on the disk
    size_t characters;  // of the file name
    int year;           // of the last write
    std::string date;
  } cases[] = {
      {"plain.txt", 9, 1996, "03/07/1996 ( 9:05 PM)"},
      {"caf\xC3\xA9.txt", 8, 1996, "03/07/1996 ( 9:05 PM)"},  // two-byte é
      {"\xE2\x82\xAC"
       "uro.txt",
       8, 1996, "03/07/1996 ( 9:05 PM)"},                          // three-byte €
      {"\xF0\x9F\x98\x80.txt", 5, 1996, "03/07/1996 ( 9:05 PM)"},  // four bytes
      {"\xC4RGER.txt", 9, 1996, "03/07/1996 ( 9:05 PM)"},          // Latin-1, not UTF-8
      {"\xA9"
       "1999.txt",
       9, 1996, "03/07/1996 ( 9:05 PM)"},  // a lone continuation byte
      // The most bytes (24) but not the most characters (13).
      {"\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC\xE2\x82\xAC.txt", 13,
       1996, "03/07/1996 ( 9:05 PM)"},
      {"exactly-the-widest.txt", 22, 1996, "03/07/1996 ( 9:05 PM)"},  // W = 5 + 22
      {"old.txt", 7, 1975, "00/00/1980 (12:00 AM)"},                  // too old for a packed time
  };
  LorvaneFixture fx;
  for (const Case& c : cases) {
    WriteFile(fx.C("X/" + c.file), "123456789");
    testing::SetMTime(fx.C("X/" + c.file), c.year, 3, 7, 21, 5, 0);
  }
  ASSERT_EQ(fx.Run({"C:\\X\\*", "ALL"}), 0);
  const std::vector<std::string> lines = testing::Lines(fx.env().Stdout());
  ASSERT_EQ(lines.size(), 5 + std::size(cases) + 2) << fx.env().Stdout();
  const std::string& header = lines[3];
  const size_t w = 5 + 22;
  ASSERT_EQ(header,
            "Name" + std::string(w - 3, ' ') + "Size      Date                  CRC32    MD5");
  const std::string md5 = "25F9E794323B453885F5181F1B624D0B";
  for (const Case& c : cases) {
    const std::string name = "C:\\X\\" + c.file;
    const auto row = std::find_if(lines.begin() + 5, lines.end(), [&](const std::string& l) {
      return l.compare(0, name.size() + 1, name + " ") == 0;
    });
    ASSERT_NE(row, lines.end()) << name;
    // Everything after the name is ASCII: a byte offset less the name's extra bytes is
    // the character offset.
    const size_t extra = name.size() - (5 + c.characters);
    auto at = [&](const std::string& text) { return row->find(text) - extra; };
    EXPECT_EQ(row->find_first_not_of(' ', name.size()) - extra, header.find("Size") + 8) << name;
    EXPECT_EQ(at("9 " + c.date), header.find("Date") - 2) << name;  // right-aligned size
    EXPECT_EQ(at(c.date), header.find("Date")) << name;
    EXPECT_EQ(at("CBF43926"), header.find("CRC32")) << name;
    EXPECT_EQ(at(md5), header.find("MD5")) << name;
    EXPECT_EQ(row->size() - extra, header.find("MD5") + md5.size()) << name;
  }
  EXPECT_EQ(lines.back(), std::to_string(std::size(cases)) + " Files");
}

TEST(LorvaneRun, DigestsOnlyWithTheMd5Column) {
  LorvaneFixture fx;
  WriteFile(fx.C("A"), "123456789");
  ASSERT_EQ(fx.Run({"C:\\", "CRC"}), 0);
  EXPECT_NE(fx.env().Stdout().find("C:\\A CBF43926 \r\n"), std::string::npos) << fx.env().Stdout();
  ASSERT_EQ(fx.Run({"C:\\", "MD"}), 0);
  EXPECT_NE(fx.env().Stdout().find("C:\\A 25F9E794323B453885F5181F1B624D0B\r\n"),
            std::string::npos);
  EXPECT_EQ(fx.env().Stdout().find("CBF43926"), std::string::npos);  // MD alone: no CRC column
}

TEST(LorvaneRun, SortedWithTheBackslashAfterLettersAndDots) {
  LorvaneFixture fx;
  for (const char* f : {"X/SUB/B.EXE", "X/SUBA.EXE", "X/A/B.EXE", "X/A.EXE", "X/A.EXE.D/C.EXE",
                        "X/Z.EXE", "X/a.exe", "X/SUB/DEEP/E.EXE", "X/SUB/C"}) {
    WriteFile(fx.C(f), f);
  }
  ASSERT_EQ(fx.Run({"C:\\X\\*", "S"}), 0);
  EXPECT_EQ(Names(fx.env().Stdout()),
            (Strings{"C:\\X\\A.EXE", "C:\\X\\A.EXE.D\\C.EXE", "C:\\X\\A\\B.EXE", "C:\\X\\SUBA.EXE",
                     "C:\\X\\SUB\\B.EXE", "C:\\X\\SUB\\C", "C:\\X\\SUB\\DEEP\\E.EXE",
                     "C:\\X\\Z.EXE", "C:\\X\\a.exe"}));
  EXPECT_NE(fx.env().Stdout().find("\r\n9 Files\r\n"), std::string::npos);
}

TEST(LorvaneRun, MaskSelectsFilesAndTheDirectoriesEntered) {
  LorvaneFixture fx;
  for (const char* f : {"X/ONE.EXE", "X/two.Exe", "X/NOTE.TXT", "X/SUB/IN.EXE", "X/D.EXE/IN.EXE",
                        "X/D.EXE/OTHER.TXT", "X/D.EXE/SUB/DEEP.EXE"}) {
    WriteFile(fx.C(f), "x");
  }
  // The mask matches without regard to case; names keep the case they have on disk.
  ASSERT_EQ(fx.Run({"C:\\X\\*.exe", "S"}), 0);
  EXPECT_EQ(Names(fx.env().Stdout()),
            (Strings{"C:\\X\\D.EXE\\IN.EXE", "C:\\X\\ONE.EXE", "C:\\X\\two.Exe"}));
  // Without S no directory is entered and none is a row.
  ASSERT_EQ(fx.Run({"C:\\X\\*.EXE"}), 0);
  EXPECT_EQ(Names(fx.env().Stdout()), (Strings{"C:\\X\\ONE.EXE", "C:\\X\\two.Exe"}));
  // With * every directory is entered.
  ASSERT_EQ(fx.Run({"C:\\X\\*", "S"}), 0);
  EXPECT_EQ(Names(fx.env().Stdout()).size(), 7u);
}

TEST(LorvaneRun, HiddenFilesListedDirectoriesNever) {
  LorvaneFixture fx;
  WriteFile(fx.C("X/.hidden"), "h");
  MakeDirs(fx.C("X/EMPTYDIR"));
  MakeDirs(fx.C("X/.git"));
  WriteFile(fx.C("X/.git/config"), "c");
  for (bool recurse : {false, true}) {
    std::vector<std::string> args = {"C:\\X\\"};
    if (recurse) args.push_back("S");
    ASSERT_EQ(fx.Run(args), 0);
    if (recurse) {
      EXPECT_EQ(Names(fx.env().Stdout()), (Strings{"C:\\X\\.git\\config", "C:\\X\\.hidden"}));
    } else {
      EXPECT_EQ(Names(fx.env().Stdout()), (Strings{"C:\\X\\.hidden"}));
    }
  }
}

TEST(LorvaneRun, LinksAndFifos) {
  LorvaneFixture fx;
  WriteFile(fx.C("X/REAL"), "123456789");
  WriteFile(fx.C("ELSEWHERE/INSIDE"), "i");
  ASSERT_EQ(symlink("REAL", fx.C("X/TOFILE").c_str()), 0);
  ASSERT_EQ(symlink("../ELSEWHERE", fx.C("X/TODIR").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE", fx.C("X/DANGLING").c_str()), 0);
  ASSERT_EQ(mkfifo(fx.C("X/FIFO").c_str(), 0600), 0);
  ASSERT_EQ(fx.Run({"C:\\X\\*", "S", "CRC"}), 0);
  // The link to a file is listed under its own name with the values of its target;
  // the link to a directory is not entered, the FIFO never opened.
  EXPECT_EQ(Names(fx.env().Stdout()), (Strings{"C:\\X\\REAL", "C:\\X\\TOFILE"}));
  EXPECT_NE(fx.env().Stdout().find("C:\\X\\TOFILE CBF43926 \r\n"), std::string::npos);
  EXPECT_EQ(fx.env().Console(), kProgress);
  // Named on its own, the FIFO lists nothing (and the run does not hang on it).
  ASSERT_EQ(fx.Run({"C:\\X\\FIFO"}), 0);
  EXPECT_EQ(fx.env().Stdout(), kBanner + "\r\nNo Files\r\n");
  // Named on its own, a link to a directory is that directory.
  ASSERT_EQ(fx.Run({"C:\\X\\TODIR"}), 0);
  EXPECT_EQ(Names(fx.env().Stdout()), (Strings{"C:\\X\\TODIR\\INSIDE"}));
}

// A directory searched that holds nothing that matches: the "No Files" table. A
// specification that names nothing there is: told on the console, nothing listed.
TEST(LorvaneRun, NothingToList) {
  LorvaneFixture fx;
  MakeDirs(fx.C("EMPTY"));
  for (const char* spec : {"C:\\EMPTY\\", "C:\\EMPTY", "C:\\*.NONE"}) {
    ASSERT_EQ(fx.Run({spec, "ALL"}), 0) << spec;
    EXPECT_EQ(fx.env().Stdout(), kBanner + "\r\nNo Files\r\n") << spec;
    EXPECT_EQ(fx.env().Console(), kProgress) << spec;
  }
  for (const char* spec : {"C:\\MISSING\\*", "C:\\MISSING", "C:\\MISSING\\", "Q:\\*"}) {
    ASSERT_EQ(fx.Run({spec, "ALL"}), kMissingSpecificationStatus) << spec;
    EXPECT_EQ(fx.env().Stdout(), "") << spec;
    EXPECT_EQ(fx.env().Console(), std::string(spec) + " names no file or directory.\r\n") << spec;
  }
}

TEST(LorvaneRun, OneFileOrADirectoryWithoutTheFinalBackslash) {
  LorvaneFixture fx;
  WriteFile(fx.C("X/A.TXT"), "a");
  WriteFile(fx.C("X/B.TXT"), "b");
  WriteFile(fx.C("X/SUB/C.TXT"), "c");
  ASSERT_EQ(fx.Run({"C:\\X\\A.TXT", "S"}), 0);
  EXPECT_EQ(Names(fx.env().Stdout()), (Strings{"C:\\X\\A.TXT"}));
  ASSERT_EQ(fx.Run({"C:\\X"}), 0);
  EXPECT_EQ(Names(fx.env().Stdout()), (Strings{"C:\\X\\A.TXT", "C:\\X\\B.TXT"}));
  ASSERT_EQ(fx.Run({"C:\\X", "S"}), 0);
  EXPECT_EQ(Names(fx.env().Stdout()),
            (Strings{"C:\\X\\A.TXT", "C:\\X\\B.TXT", "C:\\X\\SUB\\C.TXT"}));
}

TEST(LorvaneRun, FullListsTheProgramDirectory) {
  LorvaneFixture fx;
  WriteFile(fx.dir() / "home/VARKOLEN.INI", "i");
  WriteFile(fx.dir() / "home/sub/DEEP", "d");
  ASSERT_EQ(fx.Run({"FULL", "S"}), 0);  // FULL as the first argument is a name too
  EXPECT_EQ(fx.env().Stdout(), kBanner + "\r\nNo Files\r\n");
  ASSERT_EQ(fx.Run({"/FULL", "S"}), 0);
  const std::string home = fx.dir() / "home/";
  EXPECT_EQ(Names(fx.env().Stdout()), (Strings{home + "VARKOLEN.INI", home + "sub/DEEP"}));
}

TEST(LorvaneRun, FullNamesAProgramDirectoryOnADriveInDriveForm) {
  LorvaneFixture fx(/*home_is_drive_d=*/true);
  WriteFile(fx.dir() / "home/VARKOLEN.INI", "i");
  WriteFile(fx.dir() / "home/sub/DEEP", "d");
  ASSERT_EQ(fx.Run({"/FULL", "S"}), 0);
  EXPECT_EQ(Names(fx.env().Stdout()), (Strings{"D:\\VARKOLEN.INI", "D:\\sub\\DEEP"}));
}

TEST(LorvaneRun, UnreadableFileGivesBlankColumnsAndAnErrorLinePerColumn) {
  LorvaneFixture fx;
  WriteFile(fx.C("X/BAD"), "bad");
  WriteFile(fx.C("X/GOOD"), "123456789");
  testing::SetMTime(fx.C("X/GOOD"), 2001, 2, 3, 13, 5, 0);
  fx.env().FailOpens("C:\\X\\BAD", EACCES, -1);
  // The table is whole, but a file in it has no values: the status says so.
  ASSERT_EQ(fx.Run({"C:\\X\\*", "ALL"}), kUnreadFileStatus);
  const std::string error = "C:\\X\\BAD Error 13\r\n";
  // Once during the collection, then once for each of the four columns of its row.
  EXPECT_EQ(fx.env().Console(), kProgress + error + error + error + error + error);
  EXPECT_EQ(fx.env().Stdout(), kBanner +
                                   "Name      Size      Date                  CRC32    MD5\r\n"
                                   "\r\n"
                                   "C:\\X\\BAD  " +
                                   std::string(10 + 22 + 9, ' ') +
                                   "\r\n"
                                   "C:\\X\\GOOD         9 02/03/2001 ( 1:05 PM) CBF43926 "
                                   "25F9E794323B453885F5181F1B624D0B\r\n"
                                   "\r\n"
                                   "2 Files\r\n");

  // Names only: the row asks for nothing, so there is no second line.
  ASSERT_EQ(fx.Run({"C:\\X\\*"}), kUnreadFileStatus);
  EXPECT_EQ(fx.env().Console(), kProgress + error);
}

TEST(LorvaneRun, FileReadableOnTheSecondTryShowsItsValues) {
  LorvaneFixture fx;
  WriteFile(fx.C("X/LATE"), "123456789");
  fx.env().FailOpens("C:\\X\\LATE", 5, 1);  // EIO once
  // The failure was told, so a script still learns of it.
  ASSERT_EQ(fx.Run({"C:\\X\\*", "SIZE", "CRC"}), kUnreadFileStatus);
  EXPECT_EQ(fx.env().Console(), kProgress + "C:\\X\\LATE Error 5\r\n");
  EXPECT_NE(fx.env().Stdout().find("C:\\X\\LATE         9 CBF43926 \r\n"), std::string::npos)
      << fx.env().Stdout();
}

// Every name is listed and read, however odd its bytes or long its path; the table
// shows each control character as "?" and a host "\" as "/", so no row can be forged.
TEST(LorvaneRun, EveryNameIsListedAndReadShownWithoutControlCharacters) {
  LorvaneFixture fx;
  const std::string deep = std::string(200, 'D') + "/" + std::string(200, 'F');  // over 255
  for (const std::string& name :
       {std::string("line\nbreak"), std::string("back\\slash"), std::string("tab\there\x7f"),
        std::string("bad\xff\xc2\x85utf8"), std::string("OK"), deep})
    WriteFile(fx.C("X/" + name), "x");

  ASSERT_EQ(fx.Run({"C:\\X\\*", "S", "CRC"}), 0);
  const std::string long_shown = "C:\\X\\" + std::string(200, 'D') + "\\" + std::string(200, 'F');
  // In the order of the names' own bytes.
  EXPECT_EQ(Names(fx.env().Stdout()),
            (Strings{long_shown, "C:\\X\\OK", "C:\\X\\back/slash", "C:\\X\\bad\xff?utf8",
                     "C:\\X\\line?break", "C:\\X\\tab?here?"}));
  EXPECT_EQ(testing::Lines(fx.env().Stdout()).size(), 5u + 6u + 2u) << fx.env().Stdout();
  EXPECT_NE(fx.env().Stdout().find(long_shown + " 8CDC1683 \r\n"), std::string::npos);
  EXPECT_NE(fx.env().Stdout().find("\r\n6 Files\r\n"), std::string::npos);
  EXPECT_EQ(fx.env().Console(), kProgress);  // every file was read

  // A mask meets the name as it is listed, "/" standing for its "\" (a "/" typed in
  // the specification would make it a switch).
  ASSERT_EQ(fx.Run({"C:\\X\\back?slash", "CRC"}), 0);
  EXPECT_EQ(Names(fx.env().Stdout()), (Strings{"C:\\X\\back/slash"}));
  EXPECT_EQ(fx.env().Console(), kProgress);
}

TEST(LorvaneRun, StandardOutputFailureEndsTheRunAtOnce) {
  {
    LorvaneFixture fx;
    WriteFile(fx.C("X/A"), "a");
    fx.env().output_limit = 0;  // even the banner can not be written
    EXPECT_EQ(fx.Run({"C:\\X\\*", "ALL"}), kOutputFailedStatus);
    EXPECT_EQ(fx.env().opens.load(), 0);  // the walk never started
    EXPECT_EQ(fx.env().Console(), "Standard output can not be written. Error 28\r\n");
  }
  {
    // The banner goes out, the table does not: the failure shows when it is flushed.
    LorvaneFixture fx;
    for (int i = 0; i < 20; ++i) WriteFile(fx.C("X/" + std::to_string(i)), "");
    fx.env().output_limit = kBanner.size() + 1;
    EXPECT_EQ(fx.Run({"C:\\X\\*", "ALL"}), kOutputFailedStatus);
    EXPECT_EQ(fx.env().Stdout(), kBanner);
  }
}

// A directory on another file system is not entered by S: /dev/shm is mounted apart
// from /dev on most Linux hosts.
TEST(LorvaneRun, WalkStaysOnItsFileSystem) {
  struct stat dev_st, shm_st;
  if (stat("/dev", &dev_st) != 0 || stat("/dev/shm", &shm_st) != 0 ||
      dev_st.st_dev == shm_st.st_dev) {
    GTEST_SKIP() << "/dev/shm is not a file system of its own here";
  }
  char templ[] = "/dev/shm/sh-lister-XXXXXX";
  if (!mkdtemp(templ)) GTEST_SKIP() << "cannot write /dev/shm";
  const std::string dir = templ;
  WriteFile(dir + "/sh-file", "x");

  testing::TempDir tmp;
  DriveMap map;
  map.Set('C', "/dev");
  testing::CaptureEnv env(tmp, map);
  ScopedEnv scoped(&env);
  const std::string leaf = dir.substr(dir.rfind('/') + 1);
  // The mask sh* finds /dev/shm but does not enter it.
  EXPECT_EQ(RunLorvane({"C:\\sh*", "S"}), 0);
  EXPECT_EQ(env.Stdout().find("sh-file"), std::string::npos) << env.Stdout();
  // Started on that file system, the walk lists it.
  env.ClearOutput();
  EXPECT_EQ(RunLorvane({"C:\\shm\\sh*", "S"}), 0) << env.Console();
  EXPECT_NE(env.Stdout().find("C:\\shm\\" + leaf + "\\sh-file"), std::string::npos) << env.Stdout();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vk
