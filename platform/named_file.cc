#include "platform/named_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fd_io.h"

namespace vk {

namespace {

using fd::Descriptor;

int OpenRetrying(int dir, const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::openat(dir, path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Opens for reading and checks what is there; the descriptor stays non-blocking.
int OpenChecked(const std::string& host_path, size_t limit, Descriptor* out, size_t* size) {
  const int fd =
      OpenRetrying(AT_FDCWD, host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  out->Reset(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (static_cast<uint64_t>(st.st_size) > limit) return EFBIG;
  *size = static_cast<size_t>(st.st_size);
  return 0;
}

// Where the last component of a host path begins.
size_t LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

int ReadBoundedFile(const std::string& host_path, size_t limit, std::string* text) {
  text->clear();
  Descriptor fd;
  size_t size = 0;
  if (const int e = OpenChecked(host_path, limit, &fd, &size)) return e;
  // The size seen is only a hint: files of /proc say 0 and still have contents, and a
  // file may grow meanwhile. One byte past the limit tells a file that is too large.
  text->reserve(size);
  char block[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno == EWOULDBLOCK ? EAGAIN : errno;
      text->clear();
      return e;
    }
    if (n == 0) return 0;
    if (text->size() + static_cast<size_t>(n) > limit) {
      text->clear();
      return EFBIG;
    }
    text->append(block, static_cast<size_t>(n));
  }
}

int CheckBoundedFile(const std::string& host_path, size_t limit) {
  Descriptor fd;
  size_t size = 0;
  return OpenChecked(host_path, limit, &fd, &size);
}

int OpenNamedOutput(const std::string& host_path, int flags) {
  flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
  const mode_t mode = ::geteuid() == 0 ? 0600 : 0666;
  const uid_t user = ::geteuid();
  // Each round opens `path` relative to `dir`; a final link that may be followed makes
  // its target the next round's path, relative to the link's own directory. The link
  // is looked at and read through one descriptor, so a link swapped in after the look
  // is never the one followed.
  Descriptor dir;
  std::string path = host_path;
  for (int hops = 0; hops < 40; ++hops) {
    const int base = dir.get() >= 0 ? dir.get() : AT_FDCWD;
    const int fd = OpenRetrying(base, path.c_str(), flags, mode);
    if (fd >= 0) return fd;
    if (errno != ELOOP) return -errno;
    const size_t cut = LastComponent(path);
    const std::string parent = cut == 0 ? "." : path.substr(0, cut);
    const std::string name = path.substr(cut);
    Descriptor parent_fd(OpenRetrying(base, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd.get() < 0) return -errno;
    Descriptor link(OpenRetrying(parent_fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (link.get() < 0) return -errno;
    struct stat st;
    if (::fstat(link.get(), &st) != 0) return -errno;
    if (!S_ISLNK(st.st_mode)) {
      // Something else took the name since the open: open it again as it is now.
      dir.Reset(parent_fd.Release());
      path = name;
      continue;
    }
    if (st.st_uid != user && st.st_uid != 0) return -EACCES;
    struct statfs fs;
    if (::fstatfs(link.get(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
      // /proc/self/fd/1 names the open file itself, which no path may reach ("pipe:[7]").
      const int opened = OpenRetrying(parent_fd.get(), name.c_str(), flags & ~O_NOFOLLOW, mode);
      return opened >= 0 ? opened : -errno;
    }
    char target[4096];
    const ssize_t n = ::readlinkat(link.get(), "", target, sizeof target);
    if (n < 0) return -errno;
    if (static_cast<size_t>(n) >= sizeof target) return -ENAMETOOLONG;
    dir.Reset(parent_fd.Release());
    path.assign(target, static_cast<size_t>(n));
  }
  return -ELOOP;
}

unsigned ProcessUmask() {
  // umask(2) can only be read by setting it, which would race with other threads'
  // file creation; the kernel shows it in the status file since Linux 4.7.
  unsigned mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = value & 0777;
        break;
      }
    }
    std::fclose(f);
  }
  return mask;
}

}  // namespace vk
