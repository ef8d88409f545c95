// What keeps a program from starting with this host's configuration, as the text it
// tells before it ends: a drives file that gives no drive, a relative VARKOLEN_HOME, a
// program directory of another user. Each program tells it in its own way (standard
// error, the console screen, a message box) and ends without doing anything.
#pragma once

#include <cstdint>
#include <string>

namespace vk {

class Env;

// The text of the first fault found, from the string table; empty when there is none.
// with_program_directory: the program keeps files there (not so the lister, which only
// lists it and still refuses a relative VARKOLEN_HOME).
std::string StartupProblem(Env& env, bool with_program_directory = true);

// The fewest files a program must be able to hold open at once: its standard streams,
// the channels' pipes, a database with its lock and seal, a report, a directory and a
// file being read.
inline constexpr uint64_t kMinOpenFiles = 32;

}  // namespace vk
