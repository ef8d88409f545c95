/*
 * Flushes the parent directory of a file's host path, reporting the first failure as an errno
 * value.
 */
#include "platform/sync_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/env.h"

namespace vk {

int SyncDirectoryOf(std::string_view system_path) {
  const std::string host = Env::Get().HostPath(system_path);
  const size_t slash = host.rfind('/');
  // "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : host.substr(0, slash);
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // errno is kept before close, which may overwrite it.
  const int e = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  return e;
}

}  // namespace vk
