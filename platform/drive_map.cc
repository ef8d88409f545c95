#include "platform/drive_map.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/config_dir.h"
#include "platform/named_file.h"
#include "platform/split_text.h"

namespace vk {

namespace {

// Letters by their ASCII codes: the C library's toupper follows the process locale, and
// a Turkish one leaves "i" as it is.
int Index(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  return (letter >= 'A' && letter <= 'Z') ? letter - 'A' : -1;
}

// A path in the one form a prefix comparison can rely on: repeated "/" and "."
// components out; a "/" at the end only when asked to keep it. ".." stays, as a link
// before it may lead anywhere.
std::string Tidy(std::string_view path, bool keep_trailing_slash) {
  std::string out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") {
      if (!out.empty() || path.front() == '/') out += '/';
      out.append(part);
    }
    pos = end + 1;
  }
  if (out.empty()) return path.empty() || path.front() != '/' ? "." : "/";
  if (keep_trailing_slash && path.back() == '/' && out != "/") out += '/';
  return out;
}

std::string TrimRoot(std::string root) { return Tidy(root, false); }

bool IsDriveLetterForm(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && Index(path[0]) >= 0;
}

// The one map between the two forms, its own inverse: "\" and "/" trade places.
std::string SwappedSeparators(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\\')
      c = '/';
    else if (c == '/')
      c = '\\';
  }
  return out;
}

// One "C=/path" entry; others are ignored.
void AddEntry(DriveMap& map, std::string_view entry) {
  // A NUL would end the root early at every host call (a root of "" is the current
  // directory); such an entry is no entry.
  if (entry.size() < 3 || entry[1] != '=' || Index(entry[0]) < 0 ||
      entry.find('\0') != std::string_view::npos)
    return;
  map.Set(entry[0], std::string(entry.substr(2)));
}

}  // namespace

DriveMap DriveMap::Parse(std::string_view text, char separator) {
  DriveMap map;
  for (const std::string_view entry : SplitList(text, separator)) AddEntry(map, entry);
  return map;
}

bool IsSystemForm(std::string_view path) {
  return IsDriveLetterForm(path) || (!path.empty() && path.front() == '\\');
}

std::string SystemFormComponent(std::string_view host_component) {
  std::string out(host_component);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

size_t NameStart(std::string_view path) {
  const size_t cut = path.rfind(SeparatorOf(path));
  if (cut != std::string_view::npos) return cut + 1;
  return IsDriveLetterForm(path) ? 2 : 0;
}

std::optional<DriveMap> DriveMap::FromFile(const std::string& host_path) {
  std::string text;
  DriveMapFault fault;
  fault.file = host_path;
  switch (const int e = ReadBoundedFile(host_path, kNamedFileLimit, &text)) {
    case 0:
      break;
    case ENOENT:
    case ENOTDIR:
      return std::nullopt;
    case EISDIR:
    case EINVAL:
      fault.kind = DriveMapFault::kNotRegular;
      break;
    case EFBIG:
      fault.kind = DriveMapFault::kTooLarge;
      break;
    default:
      fault.kind = DriveMapFault::kUnreadable;
      fault.error = e;
      break;
  }
  if (fault.kind == DriveMapFault::kNone) {
    // One entry a line; the white space trimmed from each takes a CR LF end too.
    DriveMap map = Parse(text, '\n');
    for (char c = 'A'; c <= 'Z'; ++c) {
      if (map.Has(c)) return map;
    }
    // A map meant for another drive (a mark ahead of "C=", "C = /srv") must not turn
    // into C=/: a scan would then walk the whole host into the drive's database.
    fault.kind = DriveMapFault::kNoValidEntry;
  }
  DriveMap faulty;
  faulty.fault_ = std::move(fault);
  return faulty;
}

DriveMap DriveMap::FromEnvironment() {
  if (const char* env = std::getenv("VARKOLEN_DRIVES"); env && *env) return Parse(env);
  // The same directory as the national file: a relative XDG_CONFIG_HOME is ignored.
  if (const std::string dir = ConfigDirectory(); !dir.empty()) {
    if (std::optional<DriveMap> map = FromFile(dir + "drives")) return std::move(*map);
  }
  DriveMap map;
  map.Set('C', "/");
  return map;
}

void DriveMap::Set(char letter, std::string root) {
  const int i = Index(letter);
  if (i < 0 || root.empty()) return;
  roots_[i] = TrimRoot(std::move(root));
}

std::optional<std::string> DriveMap::Root(char letter) const {
  const int i = Index(letter);
  if (i < 0 || roots_[i].empty()) return std::nullopt;
  return roots_[i];
}

std::string DriveMap::ToHost(std::string_view system_path) const {
  if (IsDriveLetterForm(system_path)) {
    const std::string rest = SwappedSeparators(system_path.substr(2));
    auto root = Root(system_path[0]);
    if (!root) return "/nonexistent-drive-" + std::string(1, system_path[0]) + ":" + rest;
    if (rest.empty()) return *root;
    if (rest.front() == '/') return *root == "/" ? rest : *root + rest;
    return *root == "/" ? "/" + rest : *root + "/" + rest;
  }
  if (IsSystemForm(system_path)) return SwappedSeparators(system_path);
  return std::string(system_path);
}

std::optional<std::string> DriveMap::ToDriveForm(std::string_view host_path) const {
  std::string path(host_path);
  if (path.empty()) return std::nullopt;
  if (path.front() != '/') {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return std::nullopt;
    std::string cwd = buf;
    path = (cwd == "/" ? "" : cwd) + "/" + path;
  }
  // "//srv/data/x" and "/srv/./data/x" lie on the drive of /srv/data like "/srv/data/x".
  path = Tidy(path, true);
  int best = -1;
  size_t best_len = 0;
  for (int i = 0; i < 26; ++i) {
    const std::string& root = roots_[i];
    if (root.empty()) continue;
    const bool matches = root == "/" || path == root ||
                         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
    const size_t len = root == "/" ? 0 : root.size();
    if (matches && (best < 0 || len > best_len)) {
      best = i;
      best_len = len;
    }
  }
  if (best < 0) return std::nullopt;
  std::string rest = path.substr(best_len);
  if (rest.empty()) rest = "/";
  return std::string(1, static_cast<char>('A' + best)) + ":" + SwappedSeparators(rest);
}

}  // namespace vk
