// Where the programs keep VARKOLEN.INI, DEFAULT.PRF and the databases. A program run
// from a build tree (or any directory of its own) keeps them beside its program file;
// an installed one can not, so it keeps them in a per-user data directory instead.
#pragma once

#include <string>
#include <string_view>

namespace vk {

// What the choice depends on, gathered from the host by HostProgramLocation.
struct ProgramLocation {
  std::string varkolen_home;           // VARKOLEN_HOME; empty when unset
  std::string program_file_directory;  // directory of the program file, ending in "/"
  bool directory_writable = true;      // the user may create files there
  bool installed_layout = false;       // the private MD5 library lies where an install puts it
  bool root = false;                   // effective user id 0
  std::string xdg_data_home;           // XDG_DATA_HOME; empty when unset
  std::string home;                    // HOME, else the password entry's directory
};

// A directory that holds the system's programs: /usr/bin, /usr/local/bin, /bin and the
// sbin ones. A bin directory under another install prefix is recognised by the installed
// layout instead.
bool IsSystemProgramDirectory(std::string_view directory);

// True when the program file's directory can not be its program directory.
bool RunsInstalled(const ProgramLocation& location);

// The program directory, a host path ending in "/": VARKOLEN_HOME; else, for an installed
// program, /var/lib/varkolen/ for root and $XDG_DATA_HOME/varkolen/ (an absolute
// XDG_DATA_HOME only, else ~/.local/share/varkolen/) for a user; else the program file's
// directory. An installed program without any home keeps the program file's directory.
std::string ChooseProgramDirectory(const ProgramLocation& location);

// The facts about this process.
ProgramLocation HostProgramLocation();

// Why `directory`, chosen from `location`, can not be the program directory: 0 when it
// can; EINVAL for a relative VARKOLEN_HOME, which would put the databases wherever the
// program happens to start; EPERM for a directory that belongs to another user than
// this process's (root's serves too), who could change its databases and profiles
// under the program. A directory not made yet is no fault.
[[nodiscard]] int ProgramDirectoryFault(const ProgramLocation& location,
                                        const std::string& directory);

// Creates the directory and its missing parents, each mode 0700 (the databases and the
// settings are the user's own). Returns 0 or errno.
[[nodiscard]] int MakePrivateDirectory(const std::string& directory);

// The program directory of this process; an installed program's directory is created
// here when it does not exist yet.
std::string DefaultProgramDirectory();

}  // namespace vk
