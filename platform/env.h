// The host layer. Every call the system makes to the operating system goes through
// an Env: files, directory searches, the drive map, lock files and named guards,
// threads, pipes, priorities, the clock of waits, memory and the console.
// Tests replace an Env (or derive from PosixEnv and override one call) to inject
// faults such as a failing open or a full disk.
#pragma once

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/drive_map.h"
#include "platform/file_attributes.h"
#include "platform/local_time.h"
#include "platform/sync.h"

namespace vk {

// OS/2 attribute bits, as the directory search reports them.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
// Everything but volume labels: normal files, read-only, hidden, system, directories.
inline constexpr uint8_t kAttrSearchAll = 0x37;
// Not an attribute but a way of searching, for a walk's descent from a drive's root: the
// searched directory is reached from the drive's root by a way that holds no symbolic
// link and crosses no mount, so a directory swapped for a link since its parent was
// listed is not entered (the search fails with ELOOP or EXDEV). Without it, a search
// follows links on its way as a user-named path does.
inline constexpr uint8_t kSearchFromRootWithoutLinks = 0x40;
// Also a way of searching: every regular file found is looked at for its size
// (FoundEntry::size), which a plain search learns only of links.
inline constexpr uint8_t kSearchWithSizes = 0x80;

// The longest name the system carries, the host's own limit of a path (PATH_MAX): every
// file the host can open can be checked and listed; a longer path could not be opened,
// and is skipped with a line, never shortened.
inline constexpr size_t kMaxNameLength = PATH_MAX;

// What a stat of a path says, in the terms the walks need.
struct PathInfo {
  bool exists = false;        // the name exists at all (lstat succeeded)
  bool is_directory = false;  // a real directory, not a link to one
  bool is_file = false;       // a regular file, following links
  uint64_t device = 0;        // file system of a directory (st_dev), for the one-drive rule
  uint64_t size = 0;          // true size of a file
  uint32_t packed_time = 0;   // last-write time packed, 0 when it cannot be packed
  // errno of the lstat, or of the stat behind a link, that failed; 0 when none did.
  int error = 0;
};

// Whether a failed look at a name proves that nothing is there. Only "no such entry"
// does; a name that could not be looked at (EACCES, EIO, ...) may still be there.
inline bool AbsenceCertain(int error) { return error == ENOENT || error == ENOTDIR; }

// One entry of a directory search. Only real directories and regular files (also
// through a link) are ever returned: FIFOs, sockets, devices, dangling links and
// links to directories are invisible to the system.
struct FoundEntry {
  std::string name;        // as on disk, case kept
  uint8_t attributes = 0;  // kAttr* bits; kAttrDirectory only for real directories
  uint64_t device = 0;     // st_dev of the entry
  // The size where the search learns it without asking for it (a link's target, looked
  // at to see what it is), or every file's with kSearchWithSizes; 0 when unknown.
  uint64_t size = 0;
};

class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  // Fetches the next matching entry; false when there are no more (or on error).
  virtual bool Next(FoundEntry* entry) = 0;
  // The first error that hid entries of the directory: a read of the directory failed,
  // or an entry could not be looked at (a directory that may be listed but not
  // searched). 0 while none has.
  virtual int Error() const { return 0; }
};

// Which file an open reached: two names with one identity lead to one file, and a
// change of its content or attributes since moves its change time.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t links = 0;      // hard links (st_nlink)
  int64_t change_sec = 0;  // st_ctim at the opening
  int64_t change_nsec = 0;
  bool through_link = false;  // the name is a symbolic link to the file

  bool operator==(const FileIdentity&) const = default;
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to n bytes; *got is the count read (0 at end of file). Returns 0 or errno.
  [[nodiscard]] virtual int Read(void* buffer, size_t n, size_t* got) = 0;
  // Size and last-write time as the file had them when it was opened.
  virtual uint64_t Size() const = 0;
  virtual uint32_t PackedTime() const = 0;  // 0 when it cannot be packed
  // True when the file's size or change time now differ from those at its opening: it
  // was written to while it was read, and what was read is neither version.
  virtual bool ChangedSinceOpen() { return false; }
  // The file's attributes as it was opened (the capability read now, while it is open).
  // False when the host can not tell them: the attributes then go unchecked.
  virtual bool Attributes(FileAttributes* /*attributes*/) { return false; }
  // The file as it was opened; false when the host can not tell (the file is then
  // read for every name of it).
  virtual bool Identity(FileIdentity* /*identity*/) const { return false; }
  // Returns 0 or errno. Called at most once; the destructor closes quietly otherwise.
  [[nodiscard]] virtual int Close() = 0;
};

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all n bytes or fails. Returns 0 or errno. Writes may be buffered; a
  // failure can then surface at Flush, Sync or Close.
  [[nodiscard]] virtual int Write(const void* data, size_t n) = 0;
  [[nodiscard]] int Write(std::string_view s) { return Write(s.data(), s.size()); }
  // Hands buffered bytes to the host. Returns 0 or errno.
  [[nodiscard]] virtual int Flush() { return 0; }
  // Flushes the file's data to the disk. Returns 0 or errno.
  [[nodiscard]] virtual int Sync() = 0;
  // Returns 0 or errno. Called at most once; the destructor closes quietly otherwise.
  [[nodiscard]] virtual int Close() = 0;
  // Gives the open file an owner (where the process may; kKeepId leaves one as it is)
  // and permission bits, on the open file itself, so a name swapped meanwhile changes
  // nothing else. Returns 0 or errno; ENOTSUP for a file that is no host file.
  static constexpr int64_t kKeepId = -1;
  [[nodiscard]] virtual int SetOwnerAndMode(int64_t /*uid*/, int64_t /*gid*/, unsigned /*mode*/) {
    return ENOTSUP;
  }
};

// kCreateNew makes a file that must not exist yet, not even as a link, mode 0600 (for
// temporary files beside the file they replace). kNamedTruncate and kNamedAppend are
// kTruncate and kAppend for an output a user named (the report, an export): a final
// link is followed only when the user running the program (or root) owns it, and a new
// file is made 0600 by a root process, else as the umask says (platform/named_file.h).
enum class WriteMode { kTruncate, kAppend, kCreateNew, kNamedTruncate, kNamedAppend };

class UpdatableFile;

// A lock on a host file (a lock file, a named guard's file), held while the object lives.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

// What one try for a lock gives: the lock, the word that someone else has it, or a
// failure to try at all (*error tells why).
enum class LockTry { kLocked, kHeldByAnother, kFailed };

// The scheduling of a thread: idle time only, or the regular class of the process.
enum class ThreadPriority { kIdle, kRegular };

class Env {
 public:
  virtual ~Env() = default;

  // The Env the system uses. Tests may install another with ScopedEnv.
  static Env& Get();

  // ---- paths and drives ----
  virtual const DriveMap& Drives() const = 0;
  // A system path (C:\DIR\FILE, \abs, relative) as a host path.
  virtual std::string HostPath(std::string_view system_path) const;
  // True when the drive's root is an existing directory and statvfs succeeds on it.
  virtual bool DriveAnswers(char letter);
  // True when the drive's root is a mount point that the mount table lists but that is
  // not mounted now: it lies on the file system of its parent directory. Scanned, such
  // an empty directory would pass for a drive whose files are all gone.
  virtual bool DriveRootUnmounted(char letter);
  // The file of mount points that are meant to be mounted.
  virtual std::string MountTablePath() const { return "/etc/fstab"; }
  // The program directory as a host path ending in "/": VARKOLEN_HOME, else the
  // directory of /proc/self/exe, or for an installed program its data directory
  // (platform/program_directory.h).
  virtual std::string ProgramDirectory() const = 0;

  // ---- directory search and stat ----
  // `pattern` is a system path whose last component is a mask (`*`, `?`; matched
  // case-insensitively by FixedUpperCase). A last component without wildcards names
  // one entry exactly. Returns null when nothing can be searched (missing directory,
  // no such entry); *error receives errno then, if given (ENOENT for a name that is
  // there but not of the kind asked for).
  virtual std::unique_ptr<DirectorySearch> FindFirst(std::string_view pattern,
                                                     uint8_t attribute_mask,
                                                     int* error = nullptr) = 0;
  virtual PathInfo Stat(std::string_view system_path) = 0;

  // ---- files ----
  // Opens for reading: read-only, non-blocking, close-on-exec, O_NOATIME where allowed,
  // sequential hint; anything but a regular file fails. Returns 0 or errno.
  [[nodiscard]] virtual int OpenForRead(std::string_view system_path,
                                        std::unique_ptr<ReadableFile>* file) = 0;
  // Creates or truncates (or appends to) a file. Returns 0 or errno.
  [[nodiscard]] virtual int OpenForWrite(std::string_view system_path, WriteMode mode,
                                         std::unique_ptr<WritableFile>* file) = 0;
  // Creates or truncates a file for writing and reading at chosen positions
  // (platform/update_file.h): an export's table, so opened as an output a user named
  // (WriteMode::kNamedTruncate). Returns 0 or errno.
  [[nodiscard]] virtual int OpenForUpdate(std::string_view system_path,
                                          std::unique_ptr<UpdatableFile>* file);
  // Reads a small file whole (a profile, the national file): non-blocking, a regular
  // file only, at most kNamedFileLimit bytes (platform/named_file.h). Returns 0 or
  // errno; *text is empty after a failure.
  [[nodiscard]] virtual int ReadNamedFile(std::string_view system_path, std::string* text);
  // The process's standard output as a file (the report without a name).
  virtual std::unique_ptr<WritableFile> StandardOutput() = 0;
  [[nodiscard]] virtual int RenameFile(std::string_view from, std::string_view to) = 0;
  [[nodiscard]] virtual int RemoveFile(std::string_view system_path) = 0;

  // ---- time, memory, limits, console ----
  virtual LocalTime Now() = 0;
  virtual uint64_t TotalPhysicalMemory() = 0;
  // The most descriptors the process may hold open at once (RLIMIT_NOFILE's soft
  // limit); a very large number when the host sets none.
  virtual uint64_t OpenFileLimit();
  // Lorvane's console screen: standard error. The text is written as it is.
  virtual void WriteConsole(std::string_view text) = 0;

  // ---- locks ----
  // One try, without waiting, for the flock of the lock file of system_path, made when
  // missing (mode 0600). Only a regular file of the user's own or of root's serves
  // (kFailed with EPERM for another user's); a link is never followed.
  [[nodiscard]] virtual LockTry TryLockFile(std::string_view system_path,
                                            std::unique_ptr<HeldLock>* lock, int* error) = 0;
  // One try for the system-wide guard of a name: the lock of a file named by a digest
  // of it in the user's private runtime directory (platform/file_guard.h). kFailed when
  // that directory or file can not be used.
  [[nodiscard]] virtual LockTry TryTakeGuard(std::string_view name,
                                             std::unique_ptr<HeldLock>* guard, int* error) = 0;

  // ---- threads, pipes, priorities ----
  // Starts fn on a new thread with at least stack_size bytes of stack (more where the
  // host needs it). Returns 0 or errno. *thread may outlive this Env.
  [[nodiscard]] virtual int StartThread(std::function<void()> fn, size_t stack_size,
                                        std::unique_ptr<JoinableThread>* thread) = 0;
  // An anonymous pipe, both ends close-on-exec, with buffer_size bytes of buffer asked
  // for (the host's default stays where it refuses). Returns 0 or errno.
  [[nodiscard]] virtual int MakePipe(size_t buffer_size, int* read_fd, int* write_fd) = 0;
  // Priorities of the calling thread. Idle: SCHED_IDLE and the idle I/O class. Regular:
  // SCHED_OTHER with the nice value and I/O class the process was started with.
  virtual void SetThreadPriority(ThreadPriority priority) = 0;
  // A raise within the regular class lowers the nice value; where the host refuses,
  // nothing happens, and a process started with a nice value above 0 never raises
  // itself. Returns the raise applied, for LowerThreadPriority.
  virtual int RaiseThreadPriority(int delta) = 0;
  virtual void LowerThreadPriority(int applied) = 0;
  // The nice value the process was started with.
  virtual int StartNiceValue() = 0;
  // The CPUs of the process's affinity mask; at least 1.
  virtual int CpuCount() = 0;
  // Gives the calling thread a descriptor table of its own, holding only the standard
  // streams, so that its opens and closes do not contend for the process's table with
  // the other threads'. What it opens afterwards is its own: it must close it itself
  // and must not hand it to another thread. The threads it starts share its table. The
  // descriptor limit stays the process's, and counts in each table apart. Returns 0,
  // or errno when the host keeps the thread on the shared table (nothing changed then).
  virtual int PrivateFileTable() { return 0; }

  // ---- the clock of waits ----
  // A monotonic clock: every time-out of the system is measured on it.
  virtual uint64_t NowMicros() = 0;
  virtual void SleepForMicroseconds(uint64_t micros) = 0;
  // Waits on cv, which mutex guards (held by the caller, given up during the wait),
  // until cv is notified or NowMicros() reaches deadline; it may also return for
  // neither. True when the deadline has passed: the caller then asks nothing more of
  // this Env for the wait.
  [[nodiscard]] virtual bool WaitUntil(std::condition_variable_any& cv, Mutex& mutex,
                                       uint64_t deadline) REQUIRES(mutex) = 0;
};

// The deadline of a wait of timeout_ms from now on the Env's clock; kWaitForever (any
// negative time) never comes.
inline constexpr uint64_t kNoDeadline = UINT64_MAX;
uint64_t DeadlineAfterMs(Env& env, int timeout_ms);

// The real Linux implementation. Tests derive from it to override single calls.
class PosixEnv : public Env {
 public:
  PosixEnv();  // drive map and program directory from the environment
  PosixEnv(DriveMap drives, std::string program_directory);

  const DriveMap& Drives() const override { return drives_; }
  std::string ProgramDirectory() const override { return program_directory_; }
  std::unique_ptr<DirectorySearch> FindFirst(std::string_view pattern, uint8_t attribute_mask,
                                             int* error) override;
  PathInfo Stat(std::string_view system_path) override;
  [[nodiscard]] int OpenForRead(std::string_view system_path,
                                std::unique_ptr<ReadableFile>* file) override;
  [[nodiscard]] int OpenForWrite(std::string_view system_path, WriteMode mode,
                                 std::unique_ptr<WritableFile>* file) override;
  std::unique_ptr<WritableFile> StandardOutput() override;
  [[nodiscard]] int RenameFile(std::string_view from, std::string_view to) override;
  [[nodiscard]] int RemoveFile(std::string_view system_path) override;
  LocalTime Now() override;
  uint64_t TotalPhysicalMemory() override;
  void WriteConsole(std::string_view text) override;
  [[nodiscard]] LockTry TryLockFile(std::string_view system_path, std::unique_ptr<HeldLock>* lock,
                                    int* error) override;
  [[nodiscard]] LockTry TryTakeGuard(std::string_view name, std::unique_ptr<HeldLock>* guard,
                                     int* error) override;
  [[nodiscard]] int StartThread(std::function<void()> fn, size_t stack_size,
                                std::unique_ptr<JoinableThread>* thread) override;
  [[nodiscard]] int MakePipe(size_t buffer_size, int* read_fd, int* write_fd) override;
  void SetThreadPriority(ThreadPriority priority) override;
  int RaiseThreadPriority(int delta) override;
  void LowerThreadPriority(int applied) override;
  int StartNiceValue() override;
  int CpuCount() override;
  int PrivateFileTable() override;
  uint64_t NowMicros() override;
  void SleepForMicroseconds(uint64_t micros) override;
  [[nodiscard]] bool WaitUntil(std::condition_variable_any& cv, Mutex& mutex, uint64_t deadline)
      REQUIRES(mutex) override;

 private:
  int OpenDirectory(std::string_view system_dir, const std::string& host,
                    bool from_root_without_links) const;

  DriveMap drives_;
  std::string program_directory_;
};

// True when the fstab text lists dir (a host path; a final "/" does not count) as the
// mount point of an entry. Mount points written with octal escapes (\040 for a blank)
// are compared unescaped.
bool MountTableLists(std::string_view table, std::string_view dir);

// Installs an Env for the lifetime of the object (tests). Not thread-safe: install
// before starting threads that use the system.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

// The mode of a file that only its owner may read or write.
inline constexpr unsigned kPrivateFileMode = 0600;

// Sees the bytes an AtomicFileWriter writes, as they are written (a digest of the file
// that does not read it back).
class WriteObserver {
 public:
  virtual void Wrote(const void* data, size_t n) = 0;

 protected:
  ~WriteObserver() = default;
};

// Writes a file so that the old one stays whole until the new one is complete: the data
// goes to a temporary file in the same directory, which Commit flushes and renames over
// the target. Without a successful Commit the temporary file is removed. The temporary
// file is made 0600, so nobody else reads it while it fills; once complete, and before
// it takes the target's place, it gets the permissions (and, for root, the owner) the
// file is to have.
class AtomicFileWriter {
 public:
  // new_file_mode: the permissions of a file made where there was none (an existing
  // file passes its own on); 0 leaves them to the umask. Temporary files of this target
  // that a process which is gone left behind (killed during a save) are removed first.
  explicit AtomicFileWriter(std::string_view system_path, Env& env = Env::Get(),
                            unsigned new_file_mode = 0);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  int status() const { return status_; }  // 0 or the first errno met
  // Writes unless an earlier step failed. Returns the status afterwards.
  [[nodiscard]] int Write(const void* data, size_t n);
  [[nodiscard]] int Write(std::string_view s) { return Write(s.data(), s.size()); }
  // Every byte written from now on that the file took is handed to observer too.
  void Observe(WriteObserver* observer) { observer_ = observer; }
  // Makes what was written so far durable now, so that Commit has little left to wait
  // for. Returns the status afterwards.
  [[nodiscard]] int Sync();
  // Sync, close, rename. Returns 0 or errno; on failure the target is untouched.
  [[nodiscard]] int Commit();

 private:
  Env& env_;
  std::string target_;
  std::string temp_;
  std::unique_ptr<WritableFile> file_;
  // What the file is to have: the target's owner and mode, or new ones.
  int64_t owner_ = WritableFile::kKeepId;
  int64_t group_ = WritableFile::kKeepId;
  unsigned mode_ = kPrivateFileMode;
  WriteObserver* observer_ = nullptr;
  int status_ = 0;
  bool done_ = false;
};

}  // namespace vk
