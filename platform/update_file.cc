#include "platform/update_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/named_file.h"

namespace vk {

namespace {

class PosixUpdatableFile final : public UpdatableFile {
 public:
  explicit PosixUpdatableFile(int fd) : fd_(fd) {}
  ~PosixUpdatableFile() override {
    // An error from this close is lost; a caller who needs it must call Close first.
    if (fd_ >= 0) Close();
  }

  int WriteAt(uint64_t offset, const void* data, size_t n) override {
    if (fd_ < 0) return EBADF;
    const auto* p = static_cast<const char*>(data);
    // pwrite may take only part of the data, so the loop goes on with the rest.
    while (n > 0) {
      const ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      p += w;
      offset += static_cast<uint64_t>(w);
      n -= static_cast<size_t>(w);
    }
    return 0;
  }

  int ReadAt(uint64_t offset, void* data, size_t n, size_t* got) override {
    *got = 0;
    if (fd_ < 0) return EBADF;
    auto* p = static_cast<char*>(data);
    while (n > 0) {
      const ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // End of file is no error: the call returns 0 and *got stays below the requested n.
      if (r == 0) break;
      p += r;
      offset += static_cast<uint64_t>(r);
      n -= static_cast<size_t>(r);
      *got += static_cast<size_t>(r);
    }
    return 0;
  }

  int Close() override {
    if (fd_ < 0) return 0;
    const int e = ::close(fd_) != 0 ? errno : 0;
    // Cleared even when close fails, so the destructor can not close a number that may since
    // belong to another file.
    fd_ = -1;
    return e;
  }

 private:
  int fd_;
};

}  // namespace

int Env::OpenForUpdate(std::string_view system_path, std::unique_ptr<UpdatableFile>* file) {
  file->reset();
  const std::string host = HostPath(system_path);
  // The table is an export a user named: a link planted in its place is not followed.
  const int fd = OpenNamedOutput(host, O_RDWR | O_CREAT | O_TRUNC);
  if (fd < 0) return -fd;
  // A table is written at chosen places: only a regular file serves (a FIFO would
  // block once full, with this process its only reader).
  struct stat st;
  const int e = ::fstat(fd, &st) != 0 ? errno
                : S_ISREG(st.st_mode) ? 0
                : S_ISDIR(st.st_mode) ? EISDIR
                                      : EINVAL;
  if (e != 0) {
    ::close(fd);
    return e;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *file = std::make_unique<PosixUpdatableFile>(fd);
  return 0;
}

}  // namespace vk
