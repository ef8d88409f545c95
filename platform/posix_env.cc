#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/case_map.h"
#include "platform/env.h"
#include "platform/fd_io.h"
#include "platform/file_guard.h"
#include "platform/named_file.h"
#include "platform/program_directory.h"
#include "platform/sanitizers.h"
#include "platform/split_text.h"

namespace vk {

namespace {

// From this size a file read for its values is told to the host as read from start to end.
constexpr off_t kSequentialReadFrom = 1 << 20;

std::atomic<Env*> g_override{nullptr};

int Retry(auto fn) {
  for (;;) {
    const auto r = fn();
    if (r >= 0 || errno != EINTR) return static_cast<int>(r);
  }
}

// Splits a path of either form into its directory part (separator kept) and its last
// component.
void SplitLast(std::string_view path, std::string_view* dir, std::string_view* last) {
  const size_t start = NameStart(path);
  *dir = path.substr(0, start);
  *last = path.substr(start);
}

uint8_t HiddenBit(std::string_view name) {
  return !name.empty() && name[0] == '.' ? kAttrHidden : 0;
}

// OS/2 rule: entries with the hidden, system or directory bit are found only when the
// search asks for that bit; read-only and archive entries always are.
bool Wanted(uint8_t attributes, uint8_t mask) {
  const uint8_t special = attributes & (kAttrHidden | kAttrSystem | kAttrDirectory);
  return (special & ~mask) == 0;
}

// Found names go to the walks in the form of the path searched: a search in the system
// form gives each host "\\" of a name as "/", so the walk's full name maps back to the
// same host file, and the mask is matched against that form too.
class PosixDirectorySearch final : public DirectorySearch {
 public:
  PosixDirectorySearch(DIR* dir, std::string mask, uint8_t attribute_mask, bool system_form)
      : dir_(dir),
        mask_(std::move(mask)),
        attribute_mask_(attribute_mask),
        with_sizes_((attribute_mask & kSearchWithSizes) != 0),
        system_form_(system_form) {}
  ~PosixDirectorySearch() override { closedir(dir_); }

  bool Next(FoundEntry* entry) override {
    for (;;) {
      errno = 0;
      dirent* d = readdir(dir_);
      if (!d) {
        if (errno != 0 && error_ == 0) error_ = errno;
        return false;
      }
      std::string_view name = d->d_name;
      // "." and ".." are never handed on: the walks would only have to skip them.
      if (name == "." || name == "..") continue;
      if (system_form_ && name.find('\\') != std::string_view::npos) {
        converted_ = SystemFormComponent(name);
        name = converted_;
      }
      if (!MatchesMask(name, mask_)) continue;
      uint8_t attributes = HiddenBit(name);
      uint64_t device = 0;
      uint64_t size = 0;
      // Regular files need no stat unless their sizes are asked for: only directories
      // carry the device for the one-drive rule, and links must be followed to see what
      // they lead to.
      if (d->d_type == DT_REG && !with_sizes_) {
        attributes |= kAttrArchive;
      } else {
        struct stat st;
        if (fstatat(dirfd(dir_), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          // Gone since the listing: nothing hidden. Anything else hides what it is.
          if (errno != ENOENT && error_ == 0) error_ = errno;
          continue;
        }
        device = static_cast<uint64_t>(st.st_dev);
        if (S_ISDIR(st.st_mode)) {
          attributes |= kAttrDirectory;
        } else if (S_ISREG(st.st_mode)) {
          attributes |= kAttrArchive;
          size = static_cast<uint64_t>(st.st_size);
        } else if (S_ISLNK(st.st_mode)) {
          // A link counts as the regular file it leads to; links to anything else are invisible.
          struct stat target;
          if (fstatat(dirfd(dir_), d->d_name, &target, 0) != 0 || !S_ISREG(target.st_mode))
            continue;
          attributes |= kAttrArchive;
          size = static_cast<uint64_t>(target.st_size);
        } else {
          continue;  // FIFOs, sockets, devices
        }
      }
      if (!Wanted(attributes, attribute_mask_)) continue;
      entry->name.assign(name);
      entry->attributes = attributes;
      entry->device = device;
      entry->size = size;
      return true;
    }
  }
  int Error() const override { return error_; }

 private:
  DIR* dir_;
  int error_ = 0;
  std::string mask_;
  uint8_t attribute_mask_;
  bool with_sizes_;
  bool system_form_;
  std::string converted_;
};

// A search for one exact name (no wildcards in the last component).
class SingleEntrySearch final : public DirectorySearch {
 public:
  explicit SingleEntrySearch(FoundEntry entry) : entry_(std::move(entry)) {}
  bool Next(FoundEntry* entry) override {
    if (done_) return false;
    done_ = true;
    *entry = entry_;
    return true;
  }

 private:
  FoundEntry entry_;
  bool done_ = false;
};

class PosixReadableFile final : public ReadableFile {
 public:
  // link_target: the text of the link by which the name reached the file, if it did.
  PosixReadableFile(int fd, const struct stat& opened, std::optional<std::string> link_target)
      : fd_(fd),
        size_(static_cast<uint64_t>(opened.st_size)),
        packed_(PackHostTime(opened.st_mtime)),
        changed_(opened.st_ctim),
        device_(static_cast<uint64_t>(opened.st_dev)),
        inode_(static_cast<uint64_t>(opened.st_ino)),
        links_(static_cast<uint64_t>(opened.st_nlink)),
        mode_(opened.st_mode),
        uid_(opened.st_uid),
        gid_(opened.st_gid),
        link_target_(std::move(link_target)) {}
  ~PosixReadableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int Read(void* buffer, size_t n, size_t* got) override {
    // Fill the whole block unless the file ends: callers take a short block as the end.
    auto* p = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < n) {
      // A short block that reaches the size seen at the open is the end: saves a read
      // per small file. A file that grew is still read to its real end.
      if (total > 0 && offset_ >= size_) break;
      const ssize_t r = ::read(fd_, p + total, n - total);
      if (r < 0) {
        if (errno == EINTR) continue;
        *got = total;
        return errno;
      }
      if (r == 0) break;
      total += static_cast<size_t>(r);
      offset_ += static_cast<uint64_t>(r);
    }
    *got = total;
    return 0;
  }
  uint64_t Size() const override { return size_; }
  uint32_t PackedTime() const override { return packed_; }
  bool ChangedSinceOpen() override {
    struct stat now;
    if (fd_ < 0 || fstat(fd_, &now) != 0) return false;
    return static_cast<uint64_t>(now.st_size) != size_ || now.st_ctim.tv_sec != changed_.tv_sec ||
           now.st_ctim.tv_nsec != changed_.tv_nsec;
  }
  bool Attributes(FileAttributes* attributes) override {
    if (fd_ < 0) return false;
    attributes->link = link_target_.has_value();
    attributes->link_target = link_target_.value_or(std::string());
    attributes->mode = mode_ & kModeBits;
    attributes->uid = uid_;
    attributes->gid = gid_;
    attributes->capability.clear();
    // Capabilities take effect only when a file is run, so only a file that may be run
    // is asked for them (one call fewer for every other): one made executable later
    // shows its mode changed and then its capabilities. Readable by anyone; a file
    // system without extended attributes has none to tell.
    if (mode_ & 0111) {
      char value[256];  // a capability set is 20 or 24 bytes
      const ssize_t n = fgetxattr(fd_, "security.capability", value, sizeof value);
      if (n > 0) attributes->capability.assign(value, static_cast<size_t>(n));
    }
    return true;
  }
  bool Identity(FileIdentity* identity) const override {
    identity->device = device_;
    identity->inode = inode_;
    identity->links = links_;
    identity->change_sec = static_cast<int64_t>(changed_.tv_sec);
    identity->change_nsec = static_cast<int64_t>(changed_.tv_nsec);
    identity->through_link = link_target_.has_value();
    return true;
  }
  int Close() override {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
  uint64_t size_;
  uint32_t packed_;
  struct timespec changed_;  // st_ctim at the opening
  uint64_t device_;
  uint64_t inode_;
  uint64_t links_;
  uint32_t mode_;
  uint32_t uid_;
  uint32_t gid_;
  std::optional<std::string> link_target_;
  uint64_t offset_ = 0;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, bool owns) : fd_(fd), owns_(owns) { buffer_.reserve(kBufferSize); }
  ~PosixWritableFile() override {
    if (fd_ >= 0) Close();
  }
  int Write(const void* data, size_t n) override {
    if (fd_ < 0) return EBADF;
    const auto* p = static_cast<const char*>(data);
    if (buffer_.size() + n > kBufferSize) {
      if (int e = Flush()) return e;
      if (n >= kBufferSize) return WriteAll(p, n);
    }
    buffer_.insert(buffer_.end(), p, p + n);
    return 0;
  }
  int Flush() override {
    if (buffer_.empty()) return 0;
    const int e = WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return e;
  }
  int Sync() override {
    if (int e = Flush()) return e;
    return fsync(fd_) != 0 && errno != EINVAL ? errno : 0;
  }
  int Close() override {
    if (fd_ < 0) return 0;
    int e = Flush();
    if (owns_ && ::close(fd_) != 0 && e == 0) e = errno;
    fd_ = -1;
    return e;
  }
  int SetOwnerAndMode(int64_t uid, int64_t gid, unsigned mode) override {
    if (fd_ < 0) return EBADF;
    int e = 0;
    if ((uid != kKeepId || gid != kKeepId) &&
        ::fchown(fd_, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0)
      e = errno;
    if (::fchmod(fd_, mode & 07777) != 0 && e == 0) e = errno;
    return e;
  }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  // A large file's bytes are on their way to the disk while the rest is written, so
  // that its Sync waits for the last of them only. A hint: where it does not apply (a
  // pipe, a file system without it) nothing changes.
  static constexpr uint64_t kWritebackStep = 8 * 1024 * 1024;

  int WriteAll(const char* p, size_t n) {
    const int e = fd::WriteAll(fd_, p, n);
    if (e != 0) return e;
    written_ += n;
    if (written_ - writeback_from_ >= kWritebackStep) {
      (void)::sync_file_range(fd_, static_cast<off_t>(writeback_from_),
                              static_cast<off_t>(written_ - writeback_from_),
                              SYNC_FILE_RANGE_WRITE);
      writeback_from_ = written_;
    }
    return 0;
  }

  int fd_;
  bool owns_;
  std::vector<char> buffer_;
  uint64_t written_ = 0;
  uint64_t writeback_from_ = 0;
};

}  // namespace

Env& Env::Get() {
  if (Env* e = g_override.load(std::memory_order_acquire)) return *e;
  static PosixEnv default_env;
  return default_env;
}

std::string Env::HostPath(std::string_view system_path) const {
  return Drives().ToHost(system_path);
}

bool Env::DriveAnswers(char letter) {
  const auto root = Drives().Root(letter);
  if (!root) return false;
  struct stat st;
  struct statvfs vfs;
  return stat(root->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && statvfs(root->c_str(), &vfs) == 0;
}

namespace {

std::string WithoutFinalSlashes(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return std::string(dir);
}

// fstab writes blanks and other bytes in mount points as "\" and three octal digits.
std::string Unescaped(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
        out +=
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

}  // namespace

bool MountTableLists(std::string_view table, std::string_view dir) {
  const std::string wanted = WithoutFinalSlashes(dir);
  for (std::string_view line : SplitLines(table)) {
    constexpr std::string_view kBlanks = " \t\r";
    const size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    const size_t device_end = line.find_first_of(kBlanks);
    if (device_end == std::string_view::npos) continue;
    line.remove_prefix(device_end);
    const size_t point = line.find_first_not_of(kBlanks);
    if (point == std::string_view::npos) continue;
    line.remove_prefix(point);
    const std::string_view field = line.substr(0, line.find_first_of(kBlanks));
    if (WithoutFinalSlashes(Unescaped(field)) == wanted) return true;
  }
  return false;
}

bool Env::DriveRootUnmounted(char letter) {
  const auto root = Drives().Root(letter);
  if (!root) return false;
  const std::string dir = WithoutFinalSlashes(*root);
  if (dir == "/") return false;
  struct stat here, parent;
  if (stat(dir.c_str(), &here) != 0 || stat((dir + "/..").c_str(), &parent) != 0) return false;
  if (here.st_dev != parent.st_dev) return false;  // something is mounted there
  std::string table;
  const int fd = ::open(MountTablePath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || table.size() > (1u << 20)) break;
    table.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return MountTableLists(table, dir);
}

ScopedEnv::ScopedEnv(Env* env) : previous_(g_override.exchange(env, std::memory_order_acq_rel)) {}
ScopedEnv::~ScopedEnv() { g_override.store(previous_, std::memory_order_release); }

// Opens a directory to list it. For a walk below a drive's root the way down holds no
// symbolic link and stays on the root's file system, so a directory that another user
// swapped for a link (to /proc, to another user's files) since its parent was listed is
// not entered. The root itself may be reached through a link, as a drive may be mapped
// to a linked directory.
int PosixEnv::OpenDirectory(std::string_view system_dir, const std::string& host,
                            bool from_root_without_links) const {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
  const auto root = from_root_without_links && system_dir.size() >= 2 && system_dir[1] == ':'
                        ? Drives().Root(system_dir[0])
                        : std::nullopt;
  std::string_view below;
  if (root) {
    below = host;
    if (*root != "/" && below.starts_with(*root)) below.remove_prefix(root->size());
    while (below.starts_with('/')) below.remove_prefix(1);
  }
#ifdef SYS_openat2
  if (root && !below.empty()) {
    const int root_fd =
        Retry([&] { return ::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (root_fd < 0) return -1;
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    const std::string rest(below);
    const int fd =
        Retry([&] { return ::syscall(SYS_openat2, root_fd, rest.c_str(), &how, sizeof how); });
    const int e = errno;
    ::close(root_fd);
    if (fd >= 0 || (e != ENOSYS && e != EPERM)) {
      errno = e;
      return fd;
    }
  }
#endif
  // The root itself, a host path, or a host without openat2: the last step at least
  // follows no link.
  return Retry(
      [&] { return ::open(host.c_str(), flags | (root && !below.empty() ? O_NOFOLLOW : 0)); });
}

PosixEnv::PosixEnv() : PosixEnv(DriveMap::FromEnvironment(), DefaultProgramDirectory()) {}

PosixEnv::PosixEnv(DriveMap drives, std::string program_directory)
    : drives_(std::move(drives)), program_directory_(std::move(program_directory)) {}

std::unique_ptr<DirectorySearch> PosixEnv::FindFirst(std::string_view pattern,
                                                     uint8_t attribute_mask, int* error) {
  std::string_view dir, mask;
  SplitLast(pattern, &dir, &mask);
  if (error) *error = 0;
  if (mask.empty()) {
    if (error) *error = ENOENT;
    return nullptr;
  }
  if (!HasWildcards(mask)) {
    const PathInfo info = Stat(pattern);
    uint8_t attributes = HiddenBit(mask);
    if (info.is_directory) {
      attributes |= kAttrDirectory;
    } else if (info.is_file) {
      attributes |= kAttrArchive;
    } else {
      if (error) *error = info.error != 0 ? info.error : ENOENT;
      return nullptr;
    }
    if (!Wanted(attributes, attribute_mask)) {
      if (error) *error = ENOENT;
      return nullptr;
    }
    const bool sized = info.is_file && (attribute_mask & kSearchWithSizes) != 0;
    return std::make_unique<SingleEntrySearch>(
        FoundEntry{std::string(mask), attributes, info.device, sized ? info.size : 0});
  }
  std::string host = dir.empty() ? std::string(".") : HostPath(dir);
  if (host.empty()) host.push_back('/');
  const int fd = OpenDirectory(dir, host, (attribute_mask & kSearchFromRootWithoutLinks) != 0);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (error) *error = errno;
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixDirectorySearch>(d, std::string(mask), attribute_mask,
                                                IsSystemForm(pattern));
}

PathInfo PosixEnv::Stat(std::string_view system_path) {
  PathInfo info;
  const std::string host = HostPath(system_path);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) {
    info.error = errno;
    return info;
  }
  info.exists = true;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.is_directory = S_ISDIR(st.st_mode);
  if (S_ISLNK(st.st_mode) && stat(host.c_str(), &st) != 0) {
    info.error = errno;
    return info;
  }
  info.is_file = S_ISREG(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.packed_time = PackHostTime(st.st_mtime);
  return info;
}

namespace {

// Opens path with flags, dropping O_NOATIME where the host refuses it (it needs the
// file's ownership).
int OpenWithFlags(const char* path, int flags) {
  int fd = Retry([&] { return ::open(path, flags); });
  if (fd < 0 && errno == EPERM && (flags & O_NOATIME))
    fd = Retry([&] { return ::open(path, flags & ~O_NOATIME); });
  return fd;
}

// The same through openat2 with no symbolic link anywhere on the way: a directory that
// was swapped for a link since it was listed can not lead the open elsewhere. -1 with
// errno ENOSYS where the host has no openat2 (or a filter refuses it).
int OpenWithoutLinks(const char* path, int flags) {
#ifdef SYS_openat2
  auto attempt = [&](int f) {
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(f);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return Retry([&] { return ::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how); });
  };
  int fd = attempt(flags);
  if (fd < 0 && errno == EPERM && (flags & O_NOATIME)) fd = attempt(flags & ~O_NOATIME);
  if (fd < 0 && errno == EPERM) errno = ENOSYS;  // a seccomp filter's answer
  return fd;
#else
  (void)path;
  (void)flags;
  errno = ENOSYS;
  return -1;
#endif
}

// True for root and for a process that holds CAP_DAC_READ_SEARCH or CAP_DAC_OVERRIDE in
// its effective set (the nightly unit's own user): it reads files its user could not.
bool ReadsBeyondOwnRights() {
  if (geteuid() == 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  constexpr uint32_t kBeyond = (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_DAC_OVERRIDE);
  return (data[0].effective & kBeyond) != 0;
}

// A process that reads beyond its user's rights follows another user's link only to
// that user's own files: else anyone who may write inside a scanned tree could have it
// read (and print the digests of) any file by planting a link to it, as the name itself
// or as a directory on its way swapped in since the walk listed it. Links of root's and
// of the process's own user (the alternatives, a package's) lead on. Every link below
// the drive's root (the root itself may be one) is looked at.
bool LinksMayLeadThere(const std::string& host, const std::optional<std::string>& drive_root,
                       const struct stat& target) {
  static const bool beyond = ReadsBeyondOwnRights();
  if (!beyond) return true;  // the host's own access rules hold
  const uid_t self = geteuid();
  size_t from = 1;
  if (drive_root && *drive_root != "/" && host.starts_with(*drive_root + "/"))
    from = drive_root->size() + 1;
  for (size_t end = host.find('/', from);; end = host.find('/', end + 1)) {
    const std::string prefix = end == std::string::npos ? host : host.substr(0, end);
    struct stat link;
    if (lstat(prefix.c_str(), &link) != 0) return false;
    if (S_ISLNK(link.st_mode) && link.st_uid != 0 && link.st_uid != self &&
        link.st_uid != target.st_uid)
      return false;
    if (end == std::string::npos) return true;
  }
}

// A name that leads through a symbolic link (the walks follow links to regular files):
// the link is resolved without opening what it leads to, which must be a regular file
// on the file system of the directory that holds the name (the one its walk stays on),
// and only then opened for reading. So a link to /proc/kmsg, a FIFO or a device is
// never opened.
int OpenThroughLink(const std::string& host, int flags,
                    const std::optional<std::string>& drive_root) {
  const char* path = host.c_str();
  const size_t slash = host.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : host.substr(0, slash);
  const int handle = Retry([&] { return ::open(path, O_PATH | O_CLOEXEC); });
  if (handle < 0) return -1;
  struct stat st, dir;
  int error = 0;
  if (fstat(handle, &st) != 0 || stat(directory.c_str(), &dir) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (st.st_dev != dir.st_dev) {
    error = EXDEV;
  } else if (!LinksMayLeadThere(host, drive_root, st)) {
    error = EACCES;
  }
  int fd = -1;
  if (error == 0) {
    // Reopened through the resolved handle: the very file that was looked at. The
    // thread's own view: a reading thread has a descriptor table of its own.
    const std::string self = "/proc/thread-self/fd/" + std::to_string(handle);
    fd = OpenWithFlags(self.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
      // No /proc: opened by name, and taken only when it is still the same file.
      fd = OpenWithFlags(path, flags);
      struct stat again;
      if (fd >= 0 &&
          (fstat(fd, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino)) {
        ::close(fd);
        fd = -1;
        errno = ESTALE;
      }
    }
    if (fd < 0) error = errno;
  }
  ::close(handle);
  errno = error;
  return fd;
}

}  // namespace

int PosixEnv::OpenForRead(std::string_view system_path, std::unique_ptr<ReadableFile>* file) {
  file->reset();
  const std::string host = HostPath(system_path);
  // Non-blocking for good: a FIFO slipped in by a race cannot hang the open, and a file
  // that would make a read wait (a pseudo file) fails it instead. Regular files on
  // local file systems ignore the flag.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOATIME;
  int fd = OpenWithoutLinks(host.c_str(), flags);
  if (fd < 0 && errno == ENOSYS) fd = OpenWithFlags(host.c_str(), flags | O_NOFOLLOW);
  std::optional<std::string> link_target;
  if (fd < 0 && errno == ELOOP) {
    const bool on_drive = system_path.size() >= 2 && system_path[1] == ':';
    fd = OpenThroughLink(host, flags, on_drive ? Drives().Root(system_path[0]) : std::nullopt);
    const int open_error = errno;
    // Reached through a link of its own name (not only of a directory on the way): the
    // link is part of what the file is.
    if (fd >= 0) {
      char text[PATH_MAX];
      const ssize_t n = ::readlink(host.c_str(), text, sizeof text);
      if (n >= 0) link_target.emplace(text, static_cast<size_t>(n));
    }
    errno = open_error;
  }
  if (fd < 0) return errno;
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  // Read ahead further for a file larger than the reads' blocks; a smaller one is read
  // whole at once, and the call would only cost it.
  if (st.st_size > kSequentialReadFrom) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  *file = std::make_unique<PosixReadableFile>(fd, st, std::move(link_target));
  return 0;
}

int PosixEnv::OpenForWrite(std::string_view system_path, WriteMode mode,
                           std::unique_ptr<WritableFile>* file) {
  file->reset();
  const std::string host = HostPath(system_path);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  bool named = false;
  switch (mode) {
    case WriteMode::kTruncate:
      flags |= O_TRUNC;
      break;
    case WriteMode::kAppend:
      flags |= O_APPEND;
      break;
    case WriteMode::kCreateNew:
      flags |= O_EXCL | O_NOFOLLOW;
      break;
    case WriteMode::kNamedTruncate:
      flags |= O_TRUNC;
      named = true;
      break;
    case WriteMode::kNamedAppend:
      flags |= O_APPEND;
      named = true;
      break;
  }
  // Opening never blocks: a FIFO without a reader fails at once (ENXIO) instead of
  // waiting for one that may never come, deaf to Ctrl+C. Sockets cannot be opened.
  // A new temporary file is private from its first byte.
  const mode_t create_mode = mode == WriteMode::kCreateNew ? kPrivateFileMode : 0666;
  int fd;
  if (named) {
    fd = OpenNamedOutput(host, flags);
    if (fd < 0) return -fd;
  } else {
    fd = Retry([&] { return ::open(host.c_str(), flags | O_NONBLOCK, create_mode); });
    if (fd < 0) return errno;
  }
  struct stat st;
  if (const int e = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0; e != 0) {
    ::close(fd);
    return e;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *file = std::make_unique<PosixWritableFile>(fd, true);
  return 0;
}

std::unique_ptr<WritableFile> PosixEnv::StandardOutput() {
  return std::make_unique<PosixWritableFile>(STDOUT_FILENO, false);
}

int PosixEnv::RenameFile(std::string_view from, std::string_view to) {
  return ::rename(HostPath(from).c_str(), HostPath(to).c_str()) != 0 ? errno : 0;
}

int PosixEnv::RemoveFile(std::string_view system_path) {
  return ::unlink(HostPath(system_path).c_str()) != 0 ? errno : 0;
}

LocalTime PosixEnv::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ToLocalTime(ts.tv_sec, ts.tv_nsec);
}

int Env::ReadNamedFile(std::string_view system_path, std::string* text) {
  return ReadBoundedFile(HostPath(system_path), kNamedFileLimit, text);
}

uint64_t Env::OpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(limit.rlim_cur);
}

uint64_t PosixEnv::TotalPhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

void PosixEnv::WriteConsole(std::string_view text) {
  (void)fd::WriteAll(STDERR_FILENO, text.data(), text.size());  // nowhere to report a failure
}

uint64_t DeadlineAfterMs(Env& env, int timeout_ms) {
  if (timeout_ms < 0) return kNoDeadline;
  return env.NowMicros() + static_cast<uint64_t>(timeout_ms) * 1000;
}

// ---- locks ----

namespace {

// An flock held on an open descriptor; closing the descriptor releases it.
class FlockHeld final : public HeldLock {
 public:
  explicit FlockHeld(int fd) : fd_(fd) {}
  ~FlockHeld() override { ::close(fd_); }

 private:
  int fd_;
};

// A guard's lock: its file is removed before the lock goes, so that the next holder
// makes a new one.
class GuardHeld final : public HeldLock {
 public:
  GuardHeld(int dir_fd, int fd, std::string file_name)
      : dir_fd_(dir_fd), fd_(fd), file_name_(std::move(file_name)) {}
  ~GuardHeld() override {
    ::unlinkat(dir_fd_, file_name_.c_str(), 0);
    ::close(fd_);
    ::close(dir_fd_);
  }

 private:
  int dir_fd_;
  int fd_;
  std::string file_name_;
};

int Flock(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

}  // namespace

LockTry PosixEnv::TryLockFile(std::string_view system_path, std::unique_ptr<HeldLock>* lock,
                              int* error) {
  lock->reset();
  auto failed = [error](int e) {
    if (error) *error = e;
    return LockTry::kFailed;
  };
  const std::string host = HostPath(system_path);
  // Non-blocking: a FIFO put in its place must not hang the open.
  const int fd = Retry([&] {
    return ::open(host.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  });
  if (fd < 0) return failed(errno);
  struct stat st;
  const int stat_result = ::fstat(fd, &st);
  if (stat_result != 0 || !S_ISREG(st.st_mode)) {
    const int e = stat_result != 0 ? errno : EINVAL;
    ::close(fd);
    return failed(e);
  }
  // A lock file that another user made is one that user may hold for ever, keeping
  // every scan of the drive out: only the user's own or root's serves.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    ::close(fd);
    return failed(EPERM);
  }
  if (const int e = Flock(fd); e != 0) {
    ::close(fd);
    return e == EWOULDBLOCK ? LockTry::kHeldByAnother : failed(e);
  }
  *lock = std::make_unique<FlockHeld>(fd);
  return LockTry::kLocked;
}

LockTry PosixEnv::TryTakeGuard(std::string_view name, std::unique_ptr<HeldLock>* guard,
                               int* error) {
  guard->reset();
  const int dir_fd = OpenRuntimeDirectory(error);
  if (dir_fd < 0) return LockTry::kFailed;
  const std::string file = GuardFileName(name);
  // A holder removes its file before it unlocks; a lock obtained on a file that is no
  // longer the one under the name is worthless, so the open is tried again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::openat(dir_fd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (error) *error = errno;
      break;
    }
    if (const int e = Flock(fd); e != 0) {
      ::close(fd);
      if (e == EWOULDBLOCK) {
        ::close(dir_fd);
        return LockTry::kHeldByAnother;
      }
      if (error) *error = e;
      break;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 &&
        ::fstatat(dir_fd, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      *guard = std::make_unique<GuardHeld>(dir_fd, fd, file);
      return LockTry::kLocked;
    }
    ::close(fd);
  }
  ::close(dir_fd);
  return LockTry::kFailed;
}

// ---- threads, pipes ----

namespace {

constexpr size_t kStackFactor = kSanitized ? 4 : 1;  // instrumented frames are much larger

// The smallest stack we give a thread: the designed sizes (32 KB) were for OS/2, whose
// system calls needed far less stack than glibc's and the C++ runtime's.
constexpr size_t kMinimumStack = 256 * 1024;

void* ThreadMain(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return nullptr;
}

class PosixThread final : public JoinableThread {
 public:
  explicit PosixThread(pthread_t handle) : handle_(handle) {}
  ~PosixThread() override { Join(); }
  void Join() override {
    if (joined_) return;
    pthread_join(handle_, nullptr);
    joined_ = true;
  }

 private:
  pthread_t handle_;
  bool joined_ = false;
};

}  // namespace

int PosixEnv::StartThread(std::function<void()> fn, size_t stack_size,
                          std::unique_ptr<JoinableThread>* thread) {
  thread->reset();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  const size_t stack =
      std::max({stack_size, kMinimumStack, static_cast<size_t>(PTHREAD_STACK_MIN)}) * kStackFactor;
  pthread_attr_setstacksize(&attr, (stack + 4095) & ~static_cast<size_t>(4095));
  auto* arg = new std::function<void()>(std::move(fn));
  pthread_t handle;
  const int rc = pthread_create(&handle, &attr, ThreadMain, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    return rc;
  }
  *thread = std::make_unique<PosixThread>(handle);
  return 0;
}

int PosixEnv::MakePipe(size_t buffer_size, int* read_fd, int* write_fd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  *read_fd = fds[0];
  *write_fd = fds[1];
  // The host rounds up to a page and may refuse; the default buffer then stays.
  (void)fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(buffer_size));
  return 0;
}

// ---- priorities, CPUs ----

namespace {

constexpr int kIoprioWhoProcess = 1;  // with a thread id: that thread only
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void SetIoPriority(int ioprio) { syscall(SYS_ioprio_set, kIoprioWhoProcess, ThreadId(), ioprio); }

// What the process was started with (nice, ionice, a unit's Nice= and
// IOSchedulingClass=): the regular class returns to it, so no thread undoes what the
// one who started the program chose.
struct StartPriority {
  int nice = 0;
  int ioprio = 0;  // class and level as ioprio_get gives them; 0 follows the nice value
};

const StartPriority& Started() {
  static const StartPriority start = [] {
    StartPriority s;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()));
    if (!(nice == -1 && errno != 0)) s.nice = nice;
    const long ioprio = syscall(SYS_ioprio_get, kIoprioWhoProcess, ThreadId());
    if (ioprio >= 0) s.ioprio = static_cast<int>(ioprio);
    return s;
  }();
  return start;
}

// Read while the process has one thread, before any of its threads changes its own.
const bool kStartPriorityRead = (Started(), true);

int ShiftNice(int delta) {
  const auto tid = static_cast<id_t>(ThreadId());
  errno = 0;
  const int nice_now = getpriority(PRIO_PROCESS, tid);
  if (nice_now == -1 && errno != 0) return 0;
  // The host cuts the value to -20..19 without a word: count only the part applied, so
  // that LowerThreadPriority takes back what was gained.
  const int target = std::clamp(nice_now - delta, -20, 19);
  if (target == nice_now) return 0;
  if (setpriority(PRIO_PROCESS, tid, target) != 0) return 0;  // refused: skipped
  return nice_now - target;
}

}  // namespace

void PosixEnv::SetThreadPriority(ThreadPriority priority) {
  sched_param param{};
  if (priority == ThreadPriority::kIdle) {
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    SetIoPriority(kIoprioClassIdle << kIoprioClassShift);
    return;
  }
  (void)kStartPriorityRead;
  const StartPriority& start = Started();
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), start.nice);
  SetIoPriority(start.ioprio);
}

int PosixEnv::StartNiceValue() { return Started().nice; }

// A process started nicer was asked to stay out of the way: it never raises itself.
int PosixEnv::RaiseThreadPriority(int delta) { return Started().nice > 0 ? 0 : ShiftNice(delta); }

void PosixEnv::LowerThreadPriority(int applied) {
  if (applied != 0) ShiftNice(-applied);
}

int PosixEnv::PrivateFileTable() {
#ifdef VK_SANITIZE_THREAD
  // The thread sanitizer keeps one record for each descriptor number of the process: the
  // same number in two tables would look like one descriptor used by two threads at once.
  return ENOSYS;
#else
  // A copy of the table would keep every descriptor open then alive until the thread
  // ends: a pipe's write end, an flock's descriptor. So the copy drops all of them but
  // the standard streams, in the one call that makes it.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_UNSHARE) != 0) return errno;
  return 0;
#endif
}

int PosixEnv::CpuCount() {
  // Large enough for any machine: the mask grows until the host accepts its size.
  for (int cpus = 1024; cpus <= 1 << 16; cpus *= 4) {
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus),
                                                         [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) return 1;
    CPU_ZERO_S(bytes, set.get());
    if (sched_getaffinity(0, bytes, set.get()) == 0)
      return std::max(1, CPU_COUNT_S(bytes, set.get()));
    if (errno != EINVAL) return 1;
  }
  return 1;
}

// ---- the clock of waits ----

uint64_t PosixEnv::NowMicros() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void PosixEnv::SleepForMicroseconds(uint64_t micros) {
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

bool PosixEnv::WaitUntil(std::condition_variable_any& cv, Mutex& mutex, uint64_t deadline) {
  const std::chrono::steady_clock::time_point when{std::chrono::microseconds(deadline)};
  return cv.wait_until(mutex, when) == std::cv_status::timeout;
}

// ---- AtomicFileWriter ----

namespace {

// Removes the temporary files "<target>.tmp-PID-N" whose process is gone (killed in the
// middle of a save), so they do not pile up beside the file. A file of a process that
// still runs, or of one this process may not signal, stays.
void RemoveLeftovers(const std::string& target_host) {
  const size_t slash = target_host.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target_host.substr(0, slash + 1);
  const std::string prefix =
      (slash == std::string::npos ? target_host : target_host.substr(slash + 1)) + ".tmp-";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) continue;
    const std::string_view pid_text = rest.substr(0, dash);
    if (pid_text.find_first_not_of("0123456789") != std::string_view::npos || pid_text.size() > 9 ||
        rest.substr(dash + 1).find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(pid_text)));
    if (pid <= 0 || pid == getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    (void)::unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string_view system_path, Env& env, unsigned new_file_mode)
    : env_(env), target_(system_path) {
  // A link (a profile kept elsewhere) is written where it leads, so the link stays.
  const std::string host = env_.HostPath(target_);
  struct stat st;
  if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(host.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  // The new file takes the place of the old one with its owner and permissions, so a
  // database or profile made private stays private, and its owner keeps write access,
  // across saves. Only root may give a file away; a refused change of owner leaves the
  // writer's. A file without a predecessor gets new_file_mode, or what the umask says.
  if (::stat(env_.HostPath(target_).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      owner_ = st.st_uid;
      group_ = st.st_gid;
    }
    mode_ = st.st_mode & 0777;
  } else {
    mode_ = new_file_mode != 0 ? new_file_mode : 0666 & ~ProcessUmask();
  }
  RemoveLeftovers(env_.HostPath(target_));
  static std::atomic<unsigned> counter{0};
  temp_ = target_ + ".tmp-" + std::to_string(getpid()) + "-" +
          std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  // Never write through something already under the temporary name (a leftover or a
  // planted link): remove it and create the file afresh, once.
  status_ = env_.OpenForWrite(temp_, WriteMode::kCreateNew, &file_);
  if (status_ == EEXIST && env_.RemoveFile(temp_) == 0)
    status_ = env_.OpenForWrite(temp_, WriteMode::kCreateNew, &file_);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (done_) return;
  // Abandoned: the temporary file goes, and the target was never touched.
  if (file_) (void)file_->Close();
  if (status_ == 0 || file_) (void)env_.RemoveFile(temp_);
}

int AtomicFileWriter::Write(const void* data, size_t n) {
  if (status_ == 0) status_ = file_->Write(data, n);
  if (status_ == 0 && observer_) observer_->Wrote(data, n);
  return status_;
}

int AtomicFileWriter::Sync() {
  if (status_ == 0 && !done_) status_ = file_->Sync();
  return status_;
}

int AtomicFileWriter::Commit() {
  if (done_) return status_;
  if (status_ == 0) status_ = file_->Sync();
  // Only the complete file may be seen by those the final permissions let in. Where
  // they can not be given (a file that is no host file) it stays private.
  if (status_ == 0 && (mode_ != kPrivateFileMode || owner_ != WritableFile::kKeepId))
    (void)file_->SetOwnerAndMode(owner_, group_, mode_);
  if (file_) {
    const int e = file_->Close();
    if (status_ == 0) status_ = e;
  }
  if (status_ == 0) status_ = env_.RenameFile(temp_, target_);
  if (status_ != 0 && file_) (void)env_.RemoveFile(temp_);  // status_ holds the failure
  file_.reset();
  done_ = true;
  return status_;
}

}  // namespace vk
