/*
 * Checks the host's configuration before a program starts and returns one text for the first fault
 * met. The order is fixed: the drives file, the open file limit, then the program directory, so a
 * later fault shows only once the earlier ones are gone.
 */
#include "platform/startup_check.h"

#include <cerrno>

#include "platform/case_map.h"
#include "platform/env.h"
#include "platform/program_directory.h"
#include "resources/strings/strings.h"

namespace vk {

namespace {

std::string WithPath(int text, std::string_view path) {
  return LoadTextWith(text, ShownName(path));
}

std::string DriveMapProblem(const DriveMapFault& fault) {
  switch (fault.kind) {
    case DriveMapFault::kNone:
      return {};
    case DriveMapFault::kNotRegular:
      return WithPath(kTextDrivesFileNotRegular, fault.file);
    case DriveMapFault::kTooLarge:
      return WithPath(kTextDrivesFileTooLarge, fault.file);
    case DriveMapFault::kUnreadable:
      // The error number is appended after the text.
      return WithPath(kTextDrivesFileUnreadable, fault.file) + std::to_string(fault.error);
    case DriveMapFault::kNoValidEntry:
      return WithPath(kTextDrivesFileNoEntry, fault.file);
  }
  // Reached only by a kind without a case above; it reads as no problem.
  return {};
}

}  // namespace

std::string StartupProblem(Env& env, bool with_program_directory) {
  if (std::string problem = DriveMapProblem(env.Drives().Fault()); !problem.empty()) return problem;
  // Below this the channels or a database could not even be opened, and the run
  // would fail with no word of why.
  if (const uint64_t limit = env.OpenFileLimit(); limit < kMinOpenFiles) {
    // A limit of 31 is refused, 32 passes.
    return LoadTextWith(kTextTooFewOpenFiles, std::to_string(limit));
  }
  const ProgramLocation location = HostProgramLocation();
  const std::string directory = env.ProgramDirectory();
  // An empty path makes the ownership test find nothing, while a relative VARKOLEN_HOME is still
  // reported.
  const int fault =
      ProgramDirectoryFault(location, with_program_directory ? directory : std::string());
  if (fault == EINVAL) return LoadText(kTextRelativeHome) + ShownName(location.varkolen_home);
  if (fault == EPERM) return WithPath(kTextForeignProgramDirectory, directory);
  return {};
}

}  // namespace vk
