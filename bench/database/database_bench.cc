// Database insertion benchmark: a first scan that finds every file new (find-or-add
// in walk order), a second scan that finds every file present, and the Save and Load
// of the result. Prints the cost per file at each size, so growth shows as a ratio.
//
//   database_bench [largest-count] [--classic]
// Sizes 20000, 200000 and the largest (default 1000000), each the best of several
// runs (the machine may be busy). --classic also times the plain sorted-array insertion
// up to 200000 files, for comparison.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/drive_database.h"
#include "platform/env.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Names in the order a directory walk hands them on: a tree of directories, entries
// in an order unrelated to their sort order.
std::vector<std::string> WalkNames(size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < count; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const unsigned dir = static_cast<unsigned>(i / 400), sub = static_cast<unsigned>((i / 40) % 10);
    names.push_back("C:\\PROGRAMS\\D" + std::to_string(dir) + "\\S" + std::to_string(sub) + "\\F" +
                    std::to_string(state >> 40) + "_" + std::to_string(i) + ".EXE");
  }
  return names;
}

struct Figures {
  double add_s, merge_s, save_s, load_s, rescan_s, classic_s;
};

Figures Run(const std::vector<std::string>& names, bool classic) {
  Figures f{};
  vk::ValuesRecord values;
  values.FileSize = 4096;
  {
    vk::DriveDatabase db('C', {.use_md5 = true});
    auto t = Clock::now();
    for (const std::string& name : names) {
      bool added = false;
      vk::FileEntry* e = db.FindOrAdd(name, &added);
      if (!e) std::abort();
      if (added) e->SetSaved(values);
    }
    f.add_s = Seconds(t);
    t = Clock::now();
    db.Merge();
    f.merge_s = Seconds(t);
    t = Clock::now();
    if (!db.Save()) std::abort();
    f.save_s = Seconds(t);
  }
  {
    vk::DriveDatabase db('C', {.use_md5 = true});
    auto t = Clock::now();
    if (!db.Load() || db.ReadError() != 0) std::abort();
    f.load_s = Seconds(t);
    if (db.Count() != names.size()) std::abort();
    t = Clock::now();
    for (const std::string& name : names) {
      bool added = true;
      db.FindOrAdd(name, &added);
      if (added) std::abort();
    }
    f.rescan_s = Seconds(t);
  }
  if (classic) {
    // The plain sorted-array insertion, for comparison.
    vk::DriveDatabase db('C', {.use_md5 = true});
    auto t = Clock::now();
    for (const std::string& name : names) {
      auto probe = vk::FileEntry::Make(name, true);
      size_t index = 0;
      if (!db.Search(*probe, &index) && !db.InsertAt(index, std::move(probe))) std::abort();
    }
    f.classic_s = Seconds(t);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  size_t largest = 1000000;
  bool classic_too = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--classic")
      classic_too = true;
    else
      largest = std::strtoul(argv[i], nullptr, 10);
  }
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vk-dbbench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  vk::PosixEnv env(vk::DriveMap::Parse("C=" + home.string()), home.string() + "/");
  vk::ScopedEnv use(&env);

  std::printf("%10s %12s %10s %10s %10s %10s %12s %12s\n", "files", "add us/file", "merge s",
              "save s", "load s", "rescan s", "add+merge s", "classic s");
  double first_per_file = 0;
  for (size_t count : {size_t{20000}, size_t{200000}, largest}) {
    if (count > largest) continue;
    const std::vector<std::string> names = WalkNames(count);
    const bool classic = classic_too && count <= 200000;
    Figures f = Run(names, classic);
    const int rounds = count <= 200000 ? 7 : 3;
    for (int round = 1; round < rounds; ++round) {
      const Figures g = Run(names, classic);
      if (g.add_s + g.merge_s < f.add_s + f.merge_s) f = g;
    }
    const double per_file = (f.add_s + f.merge_s) / static_cast<double>(count) * 1e6;
    if (first_per_file == 0) first_per_file = per_file;
    char classic_text[32] = "-";
    if (classic) std::snprintf(classic_text, sizeof classic_text, "%.3f", f.classic_s);
    std::printf("%10zu %12.3f %10.3f %10.3f %10.3f %10.3f %12.3f %12s   (%.2fx the first)\n", count,
                f.add_s / static_cast<double>(count) * 1e6, f.merge_s, f.save_s, f.load_s,
                f.rescan_s, f.add_s + f.merge_s, classic_text, per_file / first_per_file);
    std::filesystem::remove(home / "VRKDB_C.DAT");
  }
  std::filesystem::remove_all(home);
  return 0;
}
