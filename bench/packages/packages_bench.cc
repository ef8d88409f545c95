// Reading dpkg's database as a package-aware scan does (DPKG_ROOT and DPKG_ADMINDIR
// honoured): the packages and files it finds and the time it takes, the minimum of a few
// reads. Exit status 1 when it takes more than the bound for every 1,000 packages.
//
// Usage: packages_bench [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/dpkg_database.h"

int main(int argc, char** argv) {
  constexpr double kBoundPerThousandPackages = 0.3;  // seconds
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  double best = 1e9;
  size_t packages = 0, files = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto database = vk::DpkgDatabase::Read();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!database) {
      std::fprintf(stderr, "no dpkg database here\n");
      return 2;
    }
    packages = database->packages().size();
    files = database->size();
    if (seconds < best) best = seconds;
  }
  const double bound = kBoundPerThousandPackages * (packages < 1000 ? 1.0 : packages / 1000.0);
  std::printf("%zu packages, %zu files: %.3f s (bound %.3f s)\n", packages, files, best, bound);
  return best <= bound ? 0 : 1;
}
