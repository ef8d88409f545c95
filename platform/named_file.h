// Files the programs take by the name someone gave them: the outputs a user names (the
// report, an export), which a link planted in their place must not redirect, and the
// small files read whole (the drives file, the national file, profiles, the settings
// file), which must neither block nor be read without end.
#pragma once

#include <cstddef>
#include <string>

namespace vk {

// The most a file read whole may hold.
inline constexpr size_t kNamedFileLimit = size_t{1} << 20;

// Reads the whole file of a host path. The open and every read are non-blocking (a FIFO
// or a device there can not hold the program, nor can a file of /proc that waits for
// data), only a regular file serves, and at most `limit` bytes are taken. Returns 0 or
// errno: EISDIR for a directory, EINVAL for anything else that is not a regular file,
// EFBIG for a file larger than `limit`, EAGAIN for one whose read would wait.
[[nodiscard]] int ReadBoundedFile(const std::string& host_path, size_t limit, std::string* text);

// The same look without the read, for a file another library will open (the settings
// file): 0 when a file is there and would serve, ENOENT when there is none.
[[nodiscard]] int CheckBoundedFile(const std::string& host_path, size_t limit);

// Opens an output a user named, for writing. `flags` are open(2) flags (O_WRONLY or
// O_RDWR, O_CREAT, O_TRUNC, O_APPEND); close-on-exec, non-blocking and no controlling
// terminal are added. A final symbolic link is followed only when the user running the
// program, or root, owns it; each link it leads to again. A link in /proc (/dev/stdout
// leads to /proc/self/fd/1) is the process's own and is followed as the host resolves
// it. A file created here gets mode 0600 in a root process, else what the umask leaves
// of 0666. Returns the descriptor, or -errno: EACCES for a link of another user.
[[nodiscard]] int OpenNamedOutput(const std::string& host_path, int flags);

// The process's file mode creation mask, read without changing it; 022 when the host
// does not tell.
unsigned ProcessUmask();

}  // namespace vk
