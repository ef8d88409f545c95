#include "lister/lorvane.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/checksum_pool.h"
#include "engine/reader.h"
#include "platform/case_map.h"
#include "platform/characters.h"
#include "platform/cpus.h"
#include "platform/startup_check.h"
#include "resources/strings/strings.h"

namespace vk {

namespace {

// Widths count characters, not bytes, so a row with an "é" in its name still lines up
// under the header.

// Writes text, then blanks up to width (none when the text is wider).
void Padded(OutputBuffer& out, std::string_view text, size_t width) {
  out.Append(text);
  if (const size_t length = CharacterCount(text); length < width) out.Blanks(width - length);
}

// Blanks up to width, then text (right-aligned; a wider text shifts the row).
void RightAligned(OutputBuffer& out, std::string_view text, size_t width) {
  if (const size_t length = CharacterCount(text); length < width) out.Blanks(width - length);
  out.Append(text);
}

void WriteRow(FileList& list, ListedFile& file, const ListerSwitches& sw, size_t width,
              OutputBuffer& out) {
  Padded(out, ShownName(file.Name), width + 1);
  if (sw.ShowSize) {
    RightAligned(out, list.SizeText(file), 9);
    out.Blanks(1);
  }
  if (sw.ShowDate) {
    RightAligned(out, list.DateText(file), 21);
    out.Blanks(1);
  }
  if (sw.ShowCrc) Padded(out, list.CrcText(file), 9);
  if (sw.ShowMd5) out.Append(list.Md5Text(file));
  out.EndLine();
}

}  // namespace

void WriteTable(FileList& list, const ListerSwitches& sw, OutputBuffer& out) {
  std::vector<ListedFile>& files = list.Files();
  if (files.empty()) {
    out.EndLine();
    out.Append("No Files");
    out.EndLine();
    return;
  }
  size_t width = 0;
  for (const ListedFile& f : files) width = std::max(width, CharacterCount(ShownName(f.Name)));

  Padded(out, "Name", width + 1);
  if (sw.ShowSize) out.Append("Size      ");
  if (sw.ShowDate) out.Append("Date                  ");
  if (sw.ShowCrc) out.Append("CRC32    ");
  if (sw.ShowMd5) out.Append("MD5");
  out.EndLine();
  out.EndLine();

  for (ListedFile& file : files) {
    WriteRow(list, file, sw, width, out);
    if (out.error() != 0) return;
  }
  out.EndLine();
  out.Append(std::to_string(list.FileCount()));
  out.Append(" Files");
  out.EndLine();
}

namespace {

constexpr char kHelp[] =
    "usage: lorvane [SPECIFICATION] [FULL] [S] [SIZE] [DATE] [CRC32|CRC] [MD5|MD] [ALL]\n"
    "Lists files with their size, date, CRC-32 and MD5 digest on standard output.\n"
    "SPECIFICATION is a host path (/etc/passwd, ./lib, ~/src/*.c) or a name in the\n"
    "system's form (C:\\usr\\bin\\*.so, *.txt); the last component may hold * and ?.\n"
    "Switches may be written with a leading / (/ALL) and in any case.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// --help and --version as the other programs answer them, before anything is looked at.
std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& args, Env& env) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      std::unique_ptr<WritableFile> out = env.StandardOutput();
      const std::string text =
          arg == "--version" ? std::string("lorvane " VARKOLEN_VERSION "\n") : kHelp;
      return out->Write(text) == 0 && out->Close() == 0 ? 0 : kOutputFailedStatus;
    }
  }
  return std::nullopt;
}

}  // namespace

int RunLorvane(const std::vector<std::string>& args) {
  Env& env = Env::Get();
  if (const std::optional<int> answered = AnswerHelpOrVersion(args, env)) return *answered;
  // A drives file that gives no drive would otherwise list C as "/".
  if (const std::string problem = StartupProblem(env, false); !problem.empty()) {
    env.WriteConsole(problem + "\r\n");
    return kConfigurationStatus;
  }
  const ListerSettings settings = ReadCommandLine(args, env);
  if (settings.Missing) {
    env.WriteConsole(LoadTextWith(kTextNoSuchSpecification, ShownName(settings.Specification)) +
                     "\r\n");
    return kMissingSpecificationStatus;
  }

  std::unique_ptr<WritableFile> stdout_file = env.StandardOutput();
  OutputBuffer out(stdout_file.get());
  auto failed = [&env](int error) {
    env.WriteConsole("Standard output can not be written. Error " +
                     std::to_string(ShownErrorNumber(error)) + "\r\n");
    return kOutputFailedStatus;
  };

  out.Append("Lorvane\r\n\r\n\r\n");
  // Out at once, so that a full disk or a closed pipe ends the run before the walk.
  if (int error = out.Flush()) return failed(error);
  env.WriteConsole("One moment please...\r\n");

  // The reader's buffer lives until the table is written: rows may read files again.
  LorvaneReader reader;
  // The collection reads on every core the process may use; with one, or without a
  // thread to be had, it reads here alone.
  std::unique_ptr<ChecksumPool> pool;
  if (const int workers = ChecksumWorkerCount(); workers > 1)
    pool = ChecksumPool::Start(workers, false, nullptr);
  FileList list(reader, settings.Switches.ShowMd5, env, pool.get());
  if (settings.SingleFile) {
    list.AddFile(settings.SingleFileName);
  } else {
    list.CollectFiles(settings.Parts.FileSpec, settings.Parts.FileMask, settings.Switches.Recurse);
  }

  WriteTable(list, settings.Switches, out);
  if (int error = out.Close()) return failed(error);
  return list.ReadFailed() ? kUnreadFileStatus : 0;
}

}  // namespace vk
