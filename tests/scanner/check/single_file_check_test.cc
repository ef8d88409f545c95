/*
 * Checks a single file's values against the drive's database, from the name typed to the update
 * saved. A name is first resolved to its drive form. CheckRequest::Begin then takes a guard that
 * excludes other processes and a slot in the dialog table. The display pass compares saved and
 * current values, colours the differences and picks the button without saving anything, and the
 * update pass reads the file again and stores it under the drive's lock. Display and update are
 * tested both through a request and as free functions, which need no guard or slot.
 */
#include "scanner/check/single_file_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "database/drive_database.h"
#include "database/drive_locks.h"
#include "platform/characters.h"
#include "platform/file_guard.h"
#include "platform/sync.h"
#include "resources/strings/strings.h"
#include "scanner/channels.h"
#include "tests/scanner/channel_collector.h"
#include "tests/support/host_fixture.h"

namespace vk {
namespace {

using testing::HostFixture;

constexpr std::string_view kName = "C:\\DIR\\A.EXE";
// The checksums of the ten bytes "0123456789", the contents most tests give the file.
constexpr std::string_view kTenCrc = "A684C7C6";
constexpr std::string_view kTenMd5 = "781E5E245D69B566979B86E28D23F2C7";
constexpr std::string_view kDate = "12/21/1999 (2/05 PM)";

class CheckTest : public ::testing::Test {
 protected:
  // The table belongs to the process, so a slot left by one test would make the next one see its
  // name as already open. It is cleared on both sides of a test, also for tests elsewhere in the
  // same program.
  void SetUp() override { InfoDialogTable::Process().Clear(); }
  void TearDown() override { InfoDialogTable::Process().Clear(); }

  // The entry of a name in the saved database file, or null.
  bool Saved(std::string_view name, std::string* size = nullptr) {
    // A new object loaded from disk, chosen by the name's drive letter, so the answer reflects
    // what was really saved and not what some pass still holds in memory.
    DriveDatabase db(name[0]);
    EXPECT_TRUE(db.Load());
    size_t index;
    if (!db.Search(name, &index)) return false;
    if (size) *size = db.At(index)->SavedSizeText();
    return true;
  }

  HostFixture host;
};

// ---- what the dialog shows ----

TEST_F(CheckTest, DecisionTable) {
  // One row per state of file and database. The setup runs after the file has been made with ten
  // bytes, so an empty setup means a readable file that was never accepted.
  struct Case {
    const char* what;
    std::function<void(HostFixture&)> setup;
    bool saved_filled;
    bool current_filled;
    bool size_red, date_red, crc_red, md5_red;
    Button1 button;
    size_t failure_lines;
  };
  const Case cases[] = {
      {"not in the database", [](HostFixture&) {}, false, true, false, false, false, false,
       Button1::kAdd, 0},
      {"unchanged", [](HostFixture& h) { h.Accept({std::string(kName)}); }, true, true, false,
       false, false, false, Button1::kRemoved, 0},
      {"contents, size and date changed",
       [](HostFixture& h) {
         h.Accept({std::string(kName)});
         // 14 bytes in place of 10 and another date, so all four pairs differ. The next row keeps
         // the contents and changes the date alone.
         h.MakeFile(kName, "something else", 2001, 2, 3, 4, 5);
       },
       true, true, true, true, true, true, Button1::kUpdate, 0},
      {"only the date changed",
       [](HostFixture& h) {
         h.Accept({std::string(kName)});
         h.MakeFile(kName, "0123456789", 2001, 2, 3, 4, 5);
       },
       true, true, false, true, false, false, Button1::kUpdate, 0},
      {"in the database, cannot be read",
       [](HostFixture& h) {
         h.Accept({std::string(kName)});
         // Set after the file was accepted, so saved values exist while the current ones stay
         // empty. All four pairs turn red, yet there is no button, because there is nothing that
         // could be stored.
         h.env().For(std::string(kName)).open_error = EIO;
       },
       true, false, true, true, true, true, Button1::kRemoved, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fixture for each row, so that accepted entries, injected errors and failure lines do not
    // carry over to the next.
    HostFixture h;
    h.MakeFile(kName, "0123456789");
    c.setup(h);
    const CheckView v = RunDisplayPass(kName, h.io());
    EXPECT_EQ(v.display_name, kName);
    EXPECT_EQ(v.file_name, kName);
    // The four saved texts are filled or empty together, and so are the four current ones; a mix
    // would mean half a record was shown.
    for (const std::string* saved : {&v.saved_size, &v.saved_date, &v.saved_crc, &v.saved_md5}) {
      EXPECT_EQ(!saved->empty(), c.saved_filled);
    }
    for (const std::string* current :
         {&v.current_size, &v.current_date, &v.current_crc, &v.current_md5}) {
      EXPECT_EQ(!current->empty(), c.current_filled);
    }
    EXPECT_EQ(v.size_red, c.size_red);
    EXPECT_EQ(v.date_red, c.date_red);
    EXPECT_EQ(v.crc_red, c.crc_red);
    EXPECT_EQ(v.md5_red, c.md5_red);
    EXPECT_EQ(v.button1, c.button);
    const std::string text = c.button == Button1::kAdd      ? "~Add to Database & Dismiss"
                             : c.button == Button1::kUpdate ? "~Update Database & Dismiss"
                                                            : "";
    EXPECT_EQ(v.button1_text, text);
    // An unreadable file is tried once per display pass, not once per text.
    EXPECT_EQ(h.failures().Lines().size(), c.failure_lines);
    // The display pass saves nothing, not even an added entry.
    if (!c.saved_filled) {
      EXPECT_FALSE(Saved(kName));
    }
  }
}

TEST_F(CheckTest, TextsOfAnUnchangedFile) {
  host.MakeFile(kName, "0123456789");
  host.Accept({std::string(kName)});
  const CheckView v = RunDisplayPass(kName, host.io());
  EXPECT_EQ(v.saved_size, "10 Bytes");
  EXPECT_EQ(v.current_size, "10 Bytes");
  EXPECT_EQ(v.saved_date, kDate);
  EXPECT_EQ(v.current_date, kDate);
  EXPECT_EQ(v.saved_crc, kTenCrc);
  EXPECT_EQ(v.current_md5, kTenMd5);
  EXPECT_TRUE(v.Unchanged());
  const auto fields = InfoFields(v);
  // The order of the fields matters: the file name, then the four saved values, then the four
  // current ones. The indexes used below rest on it, 3 being the saved CRC32 and 4 the saved MD5.
  const int ids[] = {kInfoFileNameField,    kInfoSavedSizeField,  kInfoSavedDateField,
                     kInfoSavedCrcField,    kInfoSavedMd5Field,   kInfoCurrentSizeField,
                     kInfoCurrentDateField, kInfoCurrentCrcField, kInfoCurrentMd5Field};
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].id, ids[i]);
  EXPECT_EQ(*fields[4].text, kTenMd5);
  EXPECT_EQ(fields[3].label, "CRC32 Checksum:");
}

TEST_F(CheckTest, FileSavedWithoutMd5OffersTheUpdate) {
  host.MakeFile(kName, "0123456789");
  host.Accept({std::string(kName)}, /*use_md5=*/false);
  const CheckView v = RunDisplayPass(kName, host.io());
  // A missing MD5 is shown as 32 zeros, not as an empty text. It therefore differs from the
  // current one and turns red, which offers the update although the contents are the same.
  EXPECT_EQ(v.saved_md5, std::string(32, '0'));
  EXPECT_EQ(v.current_md5, kTenMd5);
  EXPECT_TRUE(v.md5_red);
  EXPECT_FALSE(v.crc_red || v.size_red || v.date_red);
  EXPECT_EQ(v.button1, Button1::kUpdate);
}

TEST_F(CheckTest, EmptyFileShowsZeroBytes) {
  host.MakeFile(kName, "");
  const CheckView v = RunDisplayPass(kName, host.io());
  // Zero bytes is a value and has a text; an empty text means that there is no value, as on the
  // saved side here.
  EXPECT_EQ(v.current_size, "0 Bytes");
  EXPECT_EQ(v.saved_size, "");
}

TEST_F(CheckTest, LongNamesAreShortened) {
  // Lengths and positions count characters, never bytes.
  const std::string ae = "\xC3\xA4", euro = "\xE2\x82\xAC";
  // Repeats a whole string, since std::string's own repeat takes a single byte and these
  // characters have two or three.
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string thirty_nine = "C:\\DIR\\" + std::string(32, 'X');
  // 7 + 29 + 4 = 40 characters, the shortest length that is cut. Its last 34 characters begin at
  // position 6, which is the backslash after DIR, so the result is 6 + 34 = 40 characters long
  // again.
  const std::string forty = "C:\\DIR\\" + std::string(29, 'X') + ".EXE";
  const std::string no_backslash = "C:\\" + std::string(60, 'X');
  // 39 characters in 55 bytes: whole.
  const std::string thirty_nine_umlauts = "C:\\DIR\\" + times(ae, 16) + std::string(16, 'X');
  // 40 characters in 50 bytes; the tail starts at the "\" at character 9.
  const std::string forty_umlauts =
      "C:\\" + times(ae, 6) + "\\" + times(ae, 4) + std::string(26, 'X');
  // Character 57 - 34 = 23 is the "ä": the tail begins with it, whole.
  const std::string umlauts = "C:\\" + std::string(20, 'X') + ae + std::string(33, 'Y');
  // Names of up to 39 characters stay whole. A longer one becomes "C:\..." and a tail from its
  // last 34 characters, starting at the first backslash among them if there is one. The OS2 name
  // has 55 characters, so the search starts at 55 - 34 = 21, inside the long directory name, and
  // finds the backslash at 39, which leaves "\SUBDIR\FILE.EXE". Without a backslash all 34
  // characters are kept. A byte that is not valid UTF-8 counts as one character.
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {thirty_nine, thirty_nine},
      {forty, "C:\\...\\" + std::string(29, 'X') + ".EXE"},
      {"C:\\OS2\\APPS\\AVERYVERYLONGDIRECTORYNAME1\\SUBDIR\\FILE.EXE", "C:\\...\\SUBDIR\\FILE.EXE"},
      {no_backslash, "C:\\..." + std::string(34, 'X')},
      {"C:\\A", "C:\\A"},
      {thirty_nine_umlauts, thirty_nine_umlauts},
      {forty_umlauts, "C:\\...\\" + times(ae, 4) + std::string(26, 'X')},
      {umlauts, "C:\\..." + ae + std::string(33, 'Y')},
      {"C:\\" + times(euro, 60), "C:\\..." + times(euro, 34)},
      {"C:\\" + std::string(60, '\xC4'), "C:\\..." + std::string(34, '\xC4')},  // Latin-1 Ä
  };
  ASSERT_EQ(thirty_nine.size(), 39u);
  ASSERT_EQ(forty.size(), 40u);
  for (const Case& c : cases) {
    EXPECT_EQ(ShortenedName(c.name), c.shown) << c.name;
    EXPECT_LE(CharacterCount(ShortenedName(c.name)), 40u) << c.name;
  }
}

// ---- names ----

TEST_F(CheckTest, GuardNames) {
  // The colon (the 13th character) becomes a backslash, beside the one that follows it.
  EXPECT_EQ(GuardName("C:\\DIR\\FILE.EXE"), "\\SEM32\\VKN_C\\\\DIR\\FILE.EXE");
  EXPECT_EQ(GuardName("C:\\dir\\file.exe"), "\\SEM32\\VKN_C\\\\dir\\file.exe");  // as given
  const std::string long_name = "C:\\" + std::string(300, 'a');
  // The 11 characters of prefix and the 303 of the name make 314, cut to 254.
  EXPECT_EQ(GuardName(long_name).size(), 254u);
  // The file's name has the same length whatever the guard's name holds, keeps names that differ
  // in letter case apart, and contains no slash, so it remains one entry of the runtime directory.
  EXPECT_EQ(GuardFileName(GuardName("C:\\A")).size(), 32u + 5);
  EXPECT_NE(GuardFileName(GuardName("C:\\A")), GuardFileName(GuardName("C:\\a")));
  EXPECT_EQ(GuardFileName("x").find('/'), std::string::npos);
}

TEST_F(CheckTest, NamesAreResolvedToDriveForm) {
  host.AddDrive('D');
  // Host paths are built from the roots the fixture really mapped, since these change from run to
  // run.
  const std::string c_root = host.Host("C:\\");
  const std::string d_root = *host.env().Drives().Root('D');
  // A host name may contain a backslash but not a slash, so the drive form swaps the two and
  // nothing is lost: the host's "a\b" becomes "a/b". The last two rows sit on the length limit: 3
  // + (kMaxNameLength - 2) is one over it, 3 + (kMaxNameLength - 3) is exactly on it.
  struct Case {
    std::string input;
    NameStatus status;
    std::string name;
  } cases[] = {
      {"C:\\DIR\\A.EXE", NameStatus::kOk, "C:\\DIR\\A.EXE"},
      {"c:\\dir\\a.exe", NameStatus::kOk, "C:\\dir\\a.exe"},
      // In the drive form a "/" stands for a host "\" inside a component.
      {"C:\\dir\\a/b", NameStatus::kOk, "C:\\dir\\a/b"},
      {"c:/dir/a.exe", NameStatus::kNotOnDrive, ""},
      {"C:\\DIR\\.\\A.EXE", NameStatus::kOk, "C:\\DIR\\A.EXE"},
      {c_root + "/dir/File.Exe", NameStatus::kOk, "C:\\dir\\File.Exe"},
      {d_root + "/x", NameStatus::kOk, "D:\\x"},
      {"/surely/on/no/drive/x", NameStatus::kNotOnDrive, ""},
      {"Q:\\X", NameStatus::kNotOnDrive, ""},
      {"C:X", NameStatus::kNotOnDrive, ""},
      {"", NameStatus::kEmpty, ""},
      // Any byte a host name may hold is checked; a host path is taken byte for byte.
      {"C:\\A\x01"
       "B\n",
       NameStatus::kOk,
       "C:\\A\x01"
       "B\n"},
      {c_root + "/a\\b", NameStatus::kOk, "C:\\a/b"},
      {c_root + "/d\\x/\\lead", NameStatus::kOk, "C:\\d/x\\/lead"},
      {"C:\\DIR\\..\\A.EXE", NameStatus::kCannotCarry, ""},
      {"C:\\" + std::string(kMaxNameLength - 2, 'x'), NameStatus::kTooLong, ""},
      {"C:\\" + std::string(kMaxNameLength - 3, 'x'), NameStatus::kOk,
       "C:\\" + std::string(kMaxNameLength - 3, 'x')},
  };
  for (const Case& c : cases) {
    const ResolvedName r = ResolveCheckName(c.input);
    EXPECT_EQ(r.status, c.status) << c.input;
    EXPECT_EQ(r.name, c.name) << c.input;
    // A message comes with each refusal and never with a resolved name, so a caller may test
    // either.
    EXPECT_EQ(r.message.empty(), c.status == NameStatus::kOk) << c.input;
  }
  EXPECT_NE(ResolveCheckName("/surely/on/no/drive/x").message.find("is on no drive"),
            std::string::npos);
  // The message shows the name as text lines do.
  EXPECT_EQ(ResolveCheckName("Q:\\a\nb").message,
            "Q:\\a?b is on no drive: drive Q: is not mapped.");
}

// ---- the guard and the table ----

TEST_F(CheckTest, SecondRequestForTheSameNameBringsTheFirstToTheFront) {
  std::unique_ptr<CheckRequest> first;
  ASSERT_EQ(CheckRequest::Begin(kName, &first, host.io()), CheckStart::kStarted);
  int fronts = 0;
  // The second Begin calls this on the request that is already open; the count shows that it does
  // so once, and not again after the name has become free.
  first->SetBringToFront([&] { ++fronts; });
  std::unique_ptr<CheckRequest> second;
  EXPECT_EQ(CheckRequest::Begin(kName, &second, host.io()), CheckStart::kAlreadyOpen);
  EXPECT_FALSE(second);
  EXPECT_EQ(fronts, 1);
  // Another name, also one differing only in letter case, is a dialog of its own.
  std::unique_ptr<CheckRequest> other;
  EXPECT_EQ(CheckRequest::Begin("C:\\DIR\\a.exe", &other, host.io()), CheckStart::kStarted);
  EXPECT_EQ(InfoDialogTable::Process().InUse(), 2u);
  // Dismissing gives back both the slot and the guard. If either stayed behind, the same name
  // could not be started again below.
  first->Dismiss();
  EXPECT_EQ(InfoDialogTable::Process().InUse(), 1u);
  EXPECT_EQ(CheckRequest::Begin(kName, &second, host.io()), CheckStart::kStarted);
  EXPECT_EQ(fronts, 1);
}

TEST_F(CheckTest, GuardRefusesARequestFromAnotherProcess) {
  std::unique_ptr<CheckRequest> held;
  ASSERT_EQ(CheckRequest::Begin(kName, &held, host.io()), CheckStart::kStarted);
  // Runs the work in a forked process and returns its exit status, or -1 if it was killed. _exit
  // keeps the child from running the parent's destructors and exit handlers, which would act on
  // the fixture's files.
  auto in_child = [](std::function<int()> work) {
    const pid_t pid = fork();
    if (pid == 0) _exit(work());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The other process has no slot for the name: it shows nothing and ends.
  EXPECT_EQ(in_child([this] {
              // A new table stands for the other process's own. The fork copied the parent's table
              // with the name already in it, and a refusal could then come from the slot instead
              // of the guard.
              InfoDialogTable table;
              std::unique_ptr<CheckRequest> r;
              const CheckStart s = CheckRequest::Begin(kName, &r, host.io(), table);
              return s == CheckStart::kAlreadyOpen ? 0 : 1;
            }),
            0);
  EXPECT_EQ(in_child([this] {
              InfoDialogTable table;
              std::unique_ptr<CheckRequest> r;
              return CheckRequest::Begin("C:\\DIR\\B.EXE", &r, host.io(), table) ==
                             CheckStart::kStarted
                         ? 0
                         : 1;
            }),
            0);
  // The parent must let go first, or the child below could not take the guard.
  held.reset();
  // A holder that dies without releasing frees the name with its process.
  EXPECT_EQ(in_child([] {
              std::unique_ptr<NamedGuard> g;
              // Leaves while the guard is still held, so its destructor does not run and only the
              // end of the process can free the name.
              if (NamedGuard::TryAcquire(GuardName(kName), &g) == GuardResult::kAcquired) _exit(0);
              return 1;
            }),
            0);
  EXPECT_EQ(CheckRequest::Begin(kName, &held, host.io()), CheckStart::kStarted);
}

TEST_F(CheckTest, FullTableShowsNothingAndFreesTheGuard) {
  InfoDialogTable table;
  // Slots are handed out from the lowest free index, so the claims return 0, 1, 2 and so on until
  // the table is full.
  for (size_t i = 0; i < kInfoDialogSlots; ++i) ASSERT_EQ(table.Claim("X" + std::to_string(i)), i);
  std::unique_ptr<CheckRequest> r;
  EXPECT_EQ(CheckRequest::Begin(kName, &r, host.io(), table), CheckStart::kNoSlot);
  EXPECT_FALSE(r);
  // Taking the guard directly shows that the refused request gave it back. It must be dropped
  // again before the next Begin, which needs it.
  std::unique_ptr<NamedGuard> g;
  EXPECT_EQ(NamedGuard::TryAcquire(GuardName(kName), &g), GuardResult::kAcquired);
  g.reset();
  // With one slot free, the request has to take number 17. The claim after it fails, and once the
  // request is destroyed the same claim gets 17, so the destructor releases the slot as Dismiss
  // does.
  table.Release(17);
  ASSERT_EQ(CheckRequest::Begin(kName, &r, host.io(), table), CheckStart::kStarted);
  EXPECT_EQ(table.Claim("more"), std::nullopt);
  r.reset();
  EXPECT_EQ(table.Claim("more"), 17u);
}

TEST_F(CheckTest, RuntimeDirectoryMustBePrivateAndReal) {
  const std::string run = host.dir() / "run";
  const std::string dir = run + "/varkolen";
  std::unique_ptr<NamedGuard> g;
  // The fallback carries the effective user id in its name, so that users do not meet in one
  // directory.
  const std::string tmp_dir = "/tmp/varkolen-" + std::to_string(geteuid());
  const std::string tmp_lock = tmp_dir + "/" + GuardFileName("n");
  // A link planted in its place is not followed: the directory in /tmp serves instead.
  std::filesystem::create_directories(host.dir() / "elsewhere");
  std::filesystem::create_directory_symlink(host.dir() / "elsewhere", dir);
  int error = 0;
  EXPECT_EQ(NamedGuard::TryAcquire("n", &g, &error), GuardResult::kAcquired);
  // Had the link been followed, the lock file would lie in its target.
  EXPECT_TRUE(std::filesystem::is_empty(host.dir() / "elsewhere"));
  EXPECT_TRUE(std::filesystem::exists(tmp_lock));
  g.reset();
  // Removes the link itself and not its target, which makes room for a real directory of that
  // name.
  std::filesystem::remove(dir);
  // Permissions for others are taken away.
  std::filesystem::create_directory(dir);
  // Set explicitly, because the mode create_directory gives is cut by the umask.
  chmod(dir.c_str(), 0777);
  EXPECT_EQ(NamedGuard::TryAcquire("n", &g), GuardResult::kAcquired);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  g.reset();
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "the lock file goes with its holder";
  // A directory that belongs to someone else is not used (XDG_RUNTIME_DIR kept across
  // su, say).
  if (geteuid() == 0) {
    // Changing the owner needs root, so this part is left out for other users. The id merely has
    // to differ from the caller's own.
    ASSERT_EQ(chown(dir.c_str(), 12345, 12345), 0);
    EXPECT_EQ(NamedGuard::TryAcquire("n", &g), GuardResult::kAcquired);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    EXPECT_TRUE(std::filesystem::exists(tmp_lock));
    g.reset();
  }
  // Without XDG_RUNTIME_DIR the directory is /tmp/varkolen-<uid>.
  unsetenv("XDG_RUNTIME_DIR");
  // The descriptor belongs to the caller, who has to close it.
  int fd = OpenRuntimeDirectory(&error);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(std::filesystem::is_directory("/tmp/varkolen-" + std::to_string(geteuid())));
}

// ---- the update pass ----

TEST_F(CheckTest, AddStoresTheFileAndSavesTheDatabase) {
  host.MakeFile(kName, "0123456789");
  std::unique_ptr<CheckRequest> r;
  ASSERT_EQ(CheckRequest::Begin(kName, &r, host.io()), CheckStart::kStarted);
  EXPECT_EQ(r->Display().button1, Button1::kAdd);
  // A finished update also ends the request: its slot is free without a call to Dismiss.
  EXPECT_TRUE(r->Update());
  EXPECT_EQ(InfoDialogTable::Process().InUse(), 0u);
  std::string size;
  ASSERT_TRUE(Saved(kName, &size));
  EXPECT_EQ(size, "10");
  EXPECT_TRUE(RunDisplayPass(kName, host.io()).Unchanged());
  // An unreadable new file stores nothing.
  host.env().For("C:\\DIR\\B.EXE").open_error = EIO;
  // The file can not be read, so the pass fails before there is anything to store, and the entry
  // saved earlier stays in the database.
  EXPECT_FALSE(RunUpdatePass("C:\\DIR\\B.EXE", host.io()));
  EXPECT_FALSE(Saved("C:\\DIR\\B.EXE"));
  EXPECT_TRUE(Saved(kName));
}

TEST_F(CheckTest, AnUpdateWhoseDatabaseCannotBeSavedFailsWithAWarning) {
  host.MakeFile(kName, "0123456789");
  // No space is left, so reading the file works and saving the database fails. The pass must then
  // report failure and not merely warn.
  host.env().disk_left = 0;
  // Reads the warnings on a thread of its own from here on. Stop ends the channel and waits for
  // that thread, so the lines are complete when they are compared.
  testing::ChannelCollector warnings(host.channels().Warnings());
  EXPECT_FALSE(RunUpdatePass(kName, host.io()));
  EXPECT_EQ(warnings.Stop(),
            std::vector<std::string>{"The database of drive C: can not be saved; it keeps "
                                     "the values of the last scan."});
}

TEST_F(CheckTest, ADatabaseThatCannotBeReadIsNamedAndNeverReplaced) {
  host.MakeFile(kName, "0123456789");
  host.MakeFile("C:\\DIR\\B.EXE", "b");
  host.Accept({std::string(kName), "C:\\DIR\\B.EXE"});
  const std::string db = host.Home() + "/VRKDB_C.DAT";
  const std::string saved = testing::ReadFile(db);
  // Set after both files were accepted, so a good database exists on disk and just its reading
  // fails.
  host.env().For(db).open_error = EIO;
  const std::string line = "The database of drive C: can not be read; it is left unchanged.";

  testing::ChannelCollector warnings(host.channels().Warnings());
  EXPECT_EQ(RunDisplayPass(kName, host.io()).button1,
            Button1::kAdd);  // its values can not be shown
  // Adding the file now would write a database that holds it alone.
  EXPECT_FALSE(RunUpdatePass(kName, host.io()));
  // One line from the display pass and one from the update pass, as each tries to load the
  // database itself.
  EXPECT_EQ(warnings.Stop(), (std::vector<std::string>{line, line}));
  EXPECT_EQ(testing::ReadFile(db), saved);
}

TEST_F(CheckTest, UpdateStoresTheValuesOfTheMomentOfTheUpdate) {
  host.MakeFile(kName, "0123456789");
  host.Accept({std::string(kName)});
  host.MakeFile(kName, "changed once");
  const CheckView shown = RunDisplayPass(kName, host.io());
  EXPECT_EQ(shown.button1, Button1::kUpdate);
  // The sizes tell the moments apart: 10 bytes accepted, 12 shown, 14 at the update. The saved 14
  // proves that the file is read again and the shown values are not reused.
  host.MakeFile(kName, "changed twice!");
  EXPECT_TRUE(RunUpdatePass(kName, host.io()));
  std::string size;
  ASSERT_TRUE(Saved(kName, &size));
  EXPECT_EQ(size, "14");
}

TEST_F(CheckTest, UpdateWaitsForTheDriveLockOfAScan) {
  host.MakeFile(kName, "0123456789");
  host.MakeFile("C:\\DIR\\SCANNED.EXE", "x");
  MutexSem& lock = DriveLock('C');
  // The test's own thread plays the scan and holds the drive until the other file has been saved.
  ASSERT_TRUE(lock.Request());
  std::atomic<bool> done{false};
  Thread update;
  ASSERT_TRUE(update.Start(
      [&] {
        EXPECT_TRUE(RunUpdatePass(kName, host.io()));
        done = true;
      },
      65536));
  // Waits until the update is really queued on the lock. Without this, done could be false merely
  // because the thread had not got that far.
  ASSERT_TRUE(testing::WaitFor([&] { return lock.Waiting() == 1; }));
  EXPECT_FALSE(done) << "the update ran while the scan held the drive";
  // The scan saves the drive while it holds the lock; the update must build on that.
  host.Accept({"C:\\DIR\\SCANNED.EXE"});
  lock.Release();
  update.Join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(Saved(kName));
  // An update that loaded the database before it had the lock would write back its older copy and
  // lose this entry. Finding both names shows that it loads after the lock is granted.
  EXPECT_TRUE(Saved("C:\\DIR\\SCANNED.EXE"));
}

}  // namespace
}  // namespace vk
