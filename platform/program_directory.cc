/*
 * Works out which directory the program keeps its files in and creates it when needed.
 * HostProgramLocation gathers the facts from the environment, /proc/self/exe and the file system
 * into a ProgramLocation. ChooseProgramDirectory decides from that struct alone, without touching
 * the host, so a choice can be worked out for any set of facts. DefaultProgramDirectory chains the
 * two and may then call MakePrivateDirectory, while ProgramDirectoryFault judges a directory
 * already chosen.
 */
#include "platform/program_directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/config_dir.h"

// Set by the build from the install layout.
#ifndef VK_PRIVATE_LIBDIR_FROM_BINDIR
#define VK_PRIVATE_LIBDIR_FROM_BINDIR "../lib/varkolen"
#endif
#ifndef VK_MD5_LIBRARY_NAME
#define VK_MD5_LIBRARY_NAME "libMD5.so"
#endif

namespace vk {
namespace {

// An empty string becomes "/", the root directory, so callers test for empty first.
std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// "/usr/bin//" becomes "/usr/bin", but a lone "/" stays.
std::string WithoutSlash(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return std::string(dir);
}

std::string PasswordHome() {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return {};
  }
  // pw_dir points into buffer, so the text is copied into the returned string before buffer is
  // freed.
  return found->pw_dir;
}

}  // namespace

bool IsSystemProgramDirectory(std::string_view directory) {
  const std::string dir = WithoutSlash(directory);
  for (const char* system :
       {"/usr/bin", "/usr/local/bin", "/bin", "/usr/sbin", "/usr/local/sbin", "/sbin"}) {
    if (dir == WithoutSlash(system)) return true;
  }
  return false;
}

bool RunsInstalled(const ProgramLocation& location) {
  // Write access alone does not settle it: root can usually write to /usr/bin, so the layout and
  // the list of system directories count too.
  return !location.directory_writable || location.installed_layout ||
         IsSystemProgramDirectory(location.program_file_directory);
}

std::string ChooseProgramDirectory(const ProgramLocation& location) {
  if (!location.varkolen_home.empty()) return WithSlash(location.varkolen_home);
  if (!RunsInstalled(location)) return location.program_file_directory;
  if (location.root) return "/var/lib/varkolen/";
  // Relative values are invalid by the XDG rules and ignored, as for XDG_CONFIG_HOME.
  if (!location.xdg_data_home.empty() && location.xdg_data_home[0] == '/') {
    return WithSlash(location.xdg_data_home) + "varkolen/";
  }
  // With home "/home/u" this gives "/home/u/.local/share/varkolen/".
  if (!location.home.empty()) return WithSlash(location.home) + ".local/share/varkolen/";
  return location.program_file_directory;
}

ProgramLocation HostProgramLocation() {
  ProgramLocation location;
  location.varkolen_home = EnvironmentValue("VARKOLEN_HOME").value_or("");
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) {
    location.program_file_directory = "./";
  } else {
    // readlink adds no terminating null, so the length comes from n. "/opt/v/bin/prog" then leaves
    // "/opt/v/bin/", slash included.
    const std::string exe(buf, static_cast<size_t>(n));
    location.program_file_directory = exe.substr(0, exe.rfind('/') + 1);
  }
  const std::string& dir = location.program_file_directory;
  location.directory_writable = access(dir.c_str(), W_OK) == 0;
  struct stat st;
  const std::string library = dir + VK_PRIVATE_LIBDIR_FROM_BINDIR "/" VK_MD5_LIBRARY_NAME;
  location.installed_layout = stat(library.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  location.root = geteuid() == 0;
  location.xdg_data_home = EnvironmentValue("XDG_DATA_HOME").value_or("");
  location.home = EnvironmentValue("HOME").value_or("");
  if (location.home.empty()) location.home = PasswordHome();
  return location;
}

int ProgramDirectoryFault(const ProgramLocation& location, const std::string& directory) {
  if (!location.varkolen_home.empty() && location.varkolen_home.front() != '/') return EINVAL;
  struct stat st;
  // A failing stat counts as no fault, and so does an empty `directory`. The VARKOLEN_HOME test
  // above needs no file system and comes first.
  if (stat(WithoutSlash(directory).c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) && st.st_uid != geteuid() && st.st_uid != 0 ? EPERM : 0;
}

int MakePrivateDirectory(const std::string& directory) {
  const std::string dir = WithoutSlash(directory);
  if (dir.empty()) return ENOENT;
  // Parents first, each created only when missing; existing ones keep their mode.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    // For "/a/b" the parts are "/a" and then "/a/b"; the search starts at index 1 so that the
    // leading slash never yields an empty part.
    const std::string part = slash == std::string::npos ? dir : dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  struct stat st;
  // EEXIST above does not tell what exists; a plain file under that name is caught here.
  if (stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Nothing is cached: each call gathers the facts anew.
std::string DefaultProgramDirectory() {
  const ProgramLocation location = HostProgramLocation();
  const std::string directory = ChooseProgramDirectory(location);
  // Only the directory an installed program picked is made; VARKOLEN_HOME and the
  // program file's directory are the user's to provide. A failure shows later, when a
  // database or the settings can not be saved there.
  if (location.varkolen_home.empty() && directory != location.program_file_directory) {
    (void)MakePrivateDirectory(directory);
  }
  return directory;
}

}  // namespace vk
