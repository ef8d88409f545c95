/*
 * Builds a list of host paths with their package facts out of dpkg's text files. ParseStatus cuts
 * the status file into stanzas, and Read keeps those that are fully installed, then walks the info
 * directory: digest lists during the walk, plain file lists after it. Listed paths go through the
 * add lambda, which applies diversions, marks configuration files and has DirectoryResolver follow
 * the links in the directory part. Packages, conffiles and diversions must be complete before the
 * first add, since it looks things up in all three.
 */
#include "platform/dpkg_database.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/named_file.h"
#include "platform/split_text.h"

namespace vk {

namespace {

// dpkg's status file and lists, read whole: far above any real one, so a runaway file
// can not take the memory.
constexpr size_t kDpkgFileLimit = size_t{1} << 30;

// Folds every read error into false, so a missing file and one over the limit look the same to
// callers.
bool ReadWhole(const std::string& path, std::string* out) {
  return ReadBoundedFile(path, kDpkgFileLimit, out) == 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte: "1f" gives 1 << 4 | 15 = 31. On false, md5 may be partly written and
// must not be used.
bool ParseMd5(std::string_view hex, std::array<uint8_t, 16>* md5) {
  if (hex.size() != 32) return false;
  for (size_t i = 0; i < 16; ++i) {
    const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*md5)[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// A package path ("bin/ls" or "/bin/ls") as an absolute path below the root.
std::string Absolute(std::string_view path) {
  std::string p(path);
  if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
  return p;
}

// The states of a package whose files are all in place as its lists say.
bool FullyInstalled(std::string_view status) {
  // The state is the last word: in "install ok installed" the last space is at 10, leaving
  // "installed". Comparing the whole word keeps "half-installed" and "not-installed" out.
  const size_t last = status.rfind(' ');
  const std::string_view state = last == std::string_view::npos ? status : status.substr(last + 1);
  return state == "installed" || state == "triggers-pending" || state == "triggers-awaited";
}

// Fields missing from the text stay empty; an empty status does not count as fully installed, so
// such a stanza is dropped later.
struct Stanza {
  std::string name, arch, multi_arch, status, version;
  std::vector<std::string> conffiles;
};

std::vector<Stanza> ParseStatus(std::string_view text) {
  std::vector<Stanza> stanzas;
  Stanza current;
  bool in_conffiles = false;
  // Ends a stanza. One without a Package field is discarded, so repeated empty lines add nothing.
  const auto finish = [&] {
    if (!current.name.empty()) stanzas.push_back(std::move(current));
    current = Stanza{};
    in_conffiles = false;
  };
  for (std::string_view line : SplitLines(text)) {
    if (line.empty()) {
      finish();
      continue;
    }
    // An indented line continues the field above it. Only Conffiles needs its continuation lines;
    // those of a long description, say, are skipped.
    if (line[0] == ' ' || line[0] == '\t') {
      if (!in_conffiles) continue;
      // " /etc/foo.conf 0123...abcd [obsolete]"
      line.remove_prefix(1);
      const size_t space = line.find(' ');
      current.conffiles.emplace_back(line.substr(0, space));
      continue;
    }
    in_conffiles = false;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (key == "Package")
      current.name = value;
    else if (key == "Architecture")
      current.arch = value;
    else if (key == "Multi-Arch")
      current.multi_arch = value;
    else if (key == "Status")
      current.status = value;
    else if (key == "Version")
      current.version = value;
    else if (key == "Conffiles")
      in_conffiles = true;
  }
  // The last stanza need not be followed by an empty line.
  finish();
  return stanzas;
}

// The directory part of a path resolved through its links, each directory looked at
// once: one lstat a directory, a readlink only for a link.
class DirectoryResolver {
 public:
  // The last component is never followed, so a packaged file that is itself a link keeps its own
  // name. With /bin linking to usr/bin, "/bin/ls" becomes "/usr/bin" + "/ls".
  std::string Resolve(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return path;
    return Directory(path.substr(0, slash), 0) + path.substr(slash);
  }

 private:
  static constexpr int kMaxLinks = 40;  // as the kernel's bound

  // An absolute directory ("" is the root) with every link in it followed.
  std::string Directory(const std::string& directory, int depth) {
    if (directory.empty()) return directory;
    if (const auto it = resolved_.find(directory); it != resolved_.end()) return it->second;
    const size_t slash = directory.rfind('/');
    // The parent is resolved first, so the lstat below sees a path whose earlier links are already
    // followed.
    const std::string parent = Directory(directory.substr(0, slash), depth);
    const std::string base = directory.substr(slash + 1);
    std::string result;
    if (base.empty() || base == ".") {
      result = parent;
    } else if (base == "..") {
      // At the root parent is empty and rfind gives npos; min turns that into 0, so ".." stays at
      // the root.
      result = parent.substr(0, std::min(parent.size(), parent.rfind('/')));
    } else {
      result = parent + "/" + base;
      struct stat st;
      char target[PATH_MAX];
      ssize_t n = -1;
      // Past kMaxLinks a link is kept as a plain name, which ends the recursion for links that
      // point at each other. A directory that does not exist is kept as spelled too.
      if (depth < kMaxLinks && ::lstat(result.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        n = ::readlink(result.c_str(), target, sizeof target);
      if (n > 0) {
        const std::string text(target, static_cast<size_t>(n));
        // A relative target counts from the directory holding the link: for /bin to usr/bin,
        // parent is "" and the text becomes "/usr/bin".
        result = Normalized(text[0] == '/' ? text : parent + "/" + text, depth + 1);
      }
    }
    resolved_.emplace(directory, result);
    return result;
  }

  // A path whose components may hold "." and "..", resolved from the root on.
  std::string Normalized(const std::string& path, int depth) {
    // Each component is resolved before the next is read, so ".." after a link steps up from the
    // link's target, not from where the link lies.
    std::string current;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      const std::string component = path.substr(start, end - start);
      if (component == "..")
        current = current.substr(0, std::min(current.size(), current.rfind('/')));
      else if (!component.empty() && component != ".")
        current = Directory(current + "/" + component, depth);
      start = end + 1;
    }
    return current;
  }

  std::unordered_map<std::string, std::string> resolved_;
};

}  // namespace

std::unique_ptr<DpkgDatabase> DpkgDatabase::Read() {
  const char* root_variable = std::getenv("DPKG_ROOT");
  std::string root = root_variable ? root_variable : "";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The root is put in front of paths that begin with "/", so "/" must become "" to avoid a double
  // slash.
  if (root == "/") root.clear();
  const char* admin_variable = std::getenv("DPKG_ADMINDIR");
  const std::string admin =
      admin_variable && *admin_variable ? admin_variable : root + "/var/lib/dpkg";
  return Read(admin, root);
}

std::unique_ptr<DpkgDatabase> DpkgDatabase::Read(const std::string& admin_directory,
                                                 const std::string& root) {
  std::string text;
  // Only an unreadable status file gives null; without diversions or the info directory the result
  // just holds less.
  if (!ReadWhole(admin_directory + "/status", &text)) return nullptr;
  auto database = std::unique_ptr<DpkgDatabase>(new DpkgDatabase());

  // The fully installed packages, by the names of their info files.
  std::unordered_map<std::string, uint32_t> by_info_name;
  std::unordered_set<std::string> conffiles;
  for (Stanza& stanza : ParseStatus(text)) {
    if (!FullyInstalled(stanza.status)) continue;
    const auto index = static_cast<uint32_t>(database->packages_.size());
    const bool same = stanza.multi_arch == "same";
    database->packages_.push_back(
        {same ? stanza.name + ":" + stanza.arch : stanza.name, stanza.version});
    // emplace keeps the first entry, so for a package installed for two architectures the bare
    // name stays with the first stanza, while "name:arch" finds each one.
    by_info_name.emplace(stanza.name, index);
    if (!stanza.arch.empty()) by_info_name.emplace(stanza.name + ":" + stanza.arch, index);
    for (std::string& path : stanza.conffiles) conffiles.insert(Absolute(path));
  }

  // A diverted file of a package lives under another name; the name itself belongs to
  // the package that diverted it (or, for ":", to the administrator).
  struct Diversion {
    std::string to, by;
  };
  std::unordered_map<std::string, Diversion> diversions;
  if (ReadWhole(admin_directory + "/diversions", &text)) {
    // Three lines make one diversion: the original path, the new path, the diverting package. An
    // incomplete group at the end is ignored. The map holds copies because text is reused for
    // later files.
    const std::vector<std::string_view> lines = SplitLines(text);
    for (size_t i = 0; i + 2 < lines.size(); i += 3)
      diversions[std::string(lines[i])] =
          Diversion{std::string(lines[i + 1]), std::string(lines[i + 2])};
  }

  DirectoryResolver resolver;
  std::unordered_set<std::string> with_digests;
  const auto add = [&](uint32_t package, std::string path, const std::array<uint8_t, 16>* md5) {
    path = Absolute(path);
    if (auto it = diversions.find(path); it != diversions.end()) {
      const std::string& name = database->packages_[package].name;
      // The diverting package keeps the original path and others move to the new one. The name is
      // compared without ":arch", and ":" equals no package name, so an administrator's diversion
      // moves every package's file.
      if (it->second.by != name.substr(0, name.find(':'))) path = it->second.to;
    }
    PackageFile file;
    file.package = package;
    file.conffile = conffiles.count(path) != 0;
    if (md5) {
      file.md5 = *md5;
      file.has_md5 = true;
    }
    // Root and links come last, as the lookups above use paths as dpkg spells them. A path listed
    // by several packages gets several entries.
    database->files_.emplace_back(resolver.Resolve(root + path), file);
  };

  const std::string info = admin_directory + "/info";
  DIR* directory = ::opendir(info.c_str());
  if (!directory) return database;
  // readdir has no fixed order, so a .list may turn up before its package's .md5sums; the lists
  // wait until all digest files have been seen.
  std::vector<std::pair<std::string, uint32_t>> lists;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    const bool digests = name.ends_with(".md5sums");
    const bool list = name.ends_with(".list");
    if (!digests && !list) continue;
    const std::string package(name.substr(0, name.rfind('.')));
    const auto it = by_info_name.find(package);
    if (it == by_info_name.end()) continue;  // not fully installed: checked as any file
    if (list) {
      lists.emplace_back(std::string(name), it->second);
      continue;
    }
    with_digests.insert(package);
    if (!ReadWhole(info + "/" + std::string(name), &text)) continue;
    for (std::string_view line : SplitLines(text)) {
      // "<32 hex digits>  <path>"
      std::array<uint8_t, 16> md5;
      // 32 digits, two separators and at least one path character make 35; the path starts at 34.
      if (line.size() >= 35 && ParseMd5(line.substr(0, 32), &md5))
        add(it->second, std::string(line.substr(34)), &md5);
    }
  }
  ::closedir(directory);
  // A package without digests still owns its files, which are then checked as any.
  for (const auto& list : lists) {
    const uint32_t package = list.second;
    if (with_digests.count(list.first.substr(0, list.first.rfind('.')))) continue;
    if (!ReadWhole(info + "/" + list.first, &text)) continue;
    // With no digest passed, has_md5 stays false.
    for (std::string_view line : SplitLines(text))
      if (!line.empty()) add(package, std::string(line), nullptr);
  }
  return database;
}

void DpkgDatabase::ForEach(
    const std::function<void(const std::string& host_path, const PackageFile&)>& visit) const {
  for (const auto& [path, file] : files_) visit(path, file);
}

}  // namespace vk
