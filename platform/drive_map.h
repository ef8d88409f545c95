// Drive letters name host directories (their roots). The map comes from
// VARKOLEN_DRIVES ("C=/;D=/srv/data"), else from $XDG_CONFIG_HOME/varkolen/drives
// (one "C=/path" a line), else C=/. A drives file that is there but gives no drive is
// a fault of the map, never the default.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

// Two forms of path meet here. The system form ("C:\DIR\FILE", or "\DIR\FILE" from the
// host's root) splits only at "\"; a host component may hold a "\", and there it is
// written "/", a byte no host component holds, so the two forms map to each other
// without loss ("C:\lib\a/b" is root + "/lib/a\b"). A host path ("/etc/x", or a
// relative path without a drive letter) splits only at "/" and is taken byte for byte.
bool IsSystemForm(std::string_view path);
// The separator of a path's form: "\" for the system form, "/" for a host path.
inline char SeparatorOf(std::string_view path) { return IsSystemForm(path) ? '\\' : '/'; }
// A host name component in the system form: each "\" written "/".
std::string SystemFormComponent(std::string_view host_component);

// Where the last component of a path begins: after its last separator (of the path's
// form), else after a leading drive ("C:NAME"), else at 0. A colon anywhere else is
// part of a host name ("backup-08:00.tar").
size_t NameStart(std::string_view path);

// Why the drives file gave no map. A map with a fault has no drive.
struct DriveMapFault {
  enum Kind {
    kNone,
    kNotRegular,    // a directory, a FIFO, a device: never read
    kTooLarge,      // more than kNamedFileLimit (1 MiB)
    kUnreadable,    // the open or a read failed; error holds the errno
    kNoValidEntry,  // read whole, but not one "C=/path" line in it
  };
  Kind kind = kNone;
  std::string file;  // the drives file, a host path
  int error = 0;
};

class DriveMap {
 public:
  DriveMap() = default;
  // Parses "C=/;D=/srv/data". Entries that are not LETTER=PATH are ignored.
  static DriveMap Parse(std::string_view text, char separator = ';');
  // VARKOLEN_DRIVES, the drives file, or C=/ when there is no drives file at all.
  static DriveMap FromEnvironment();
  // The map of the drives file at host_path: nothing, when no file is there; else its
  // entries, or a map with the fault that kept them out.
  static std::optional<DriveMap> FromFile(const std::string& host_path);

  // kNone unless the map comes from a drives file that could not be used.
  const DriveMapFault& Fault() const { return fault_; }

  void Set(char letter, std::string root);
  // The host root of a drive ("/srv/data", never ending in "/" unless it is "/").
  std::optional<std::string> Root(char letter) const;
  bool Has(char letter) const { return Root(letter).has_value(); }

  // A path as the host names it: "X:rest" goes to root(X) + rest, "\rest" to "/" + rest,
  // each "\" of rest becoming "/" and each "/" a "\"; a host path ("/...", or relative
  // to the current directory) stays as it is. A letter without a root maps to a path
  // that cannot exist ("/nonexistent-drive-X:/...").
  std::string ToHost(std::string_view system_path) const;
  // A host path in drive form by the longest root that is a prefix of it at a
  // component boundary ("/srv/data/a/b" -> "D:\a\b", "/srv/data/a\b" -> "D:\a/b");
  // nothing when it is on no drive. Relative host paths are taken from the current
  // directory.
  std::optional<std::string> ToDriveForm(std::string_view host_path) const;

 private:
  std::array<std::string, 26> roots_{};  // empty: not mapped
  DriveMapFault fault_;
};

}  // namespace vk
