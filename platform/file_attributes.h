// What the host says of a file beyond its content: how it is reached (directly, or
// through a link and the link's text), its permission bits with set-user-id, set-group-id
// and sticky, its owner and group, and its file capabilities. An intruder's first marks
// (a set-user-id program, a changed owner, a capability, a file swapped for a link) show
// in these while size, time and content stay as they were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vk {

// Bits of FileAttributes::mode that are compared: the permission bits with set-user-id,
// set-group-id and sticky (the file type is told by `link`).
inline constexpr uint32_t kModeBits = 07777;
inline constexpr uint32_t kSetUserId = 04000;
inline constexpr uint32_t kSetGroupId = 02000;

struct FileAttributes {
  bool link = false;        // the name is a symbolic link to the regular file
  std::string link_target;  // the link's text (link only)
  uint32_t mode = 0;        // of the file itself: kModeBits
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string capability;  // the bytes of security.capability; empty: none

  bool operator==(const FileAttributes&) const = default;
};

// The compared mode bits as four octal digits ("4755"), as ls and chmod write them.
inline std::string ModeText(uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & kModeBits));
  return text;
}

}  // namespace vk
