// Lorvane reading its files on several cores lists exactly what it lists reading them
// one after the other: the same table and the same console lines in the same order,
// with unreadable files, files readable only on a second try and names it can not carry.
#include <gtest/gtest.h>

#include <string>

#include "lister/lorvane.h"
#include "tests/lister/lister_test_env.h"

namespace vk {
namespace {

using testing::LorvaneFixture;
using testing::ScopedVariable;
using testing::WriteFile;

struct Listing {
  int status;
  std::string out, console;
};

// The same tree and faults in a fresh fixture for every run.
Listing List(const char* jobs, const std::vector<std::string>& args) {
  ScopedVariable jobs_variable("VARKOLEN_JOBS", jobs);
  LorvaneFixture fx;
  uint32_t seed = 7;
  for (int d = 0; d < 5; ++d) {
    for (int i = 0; i < 60; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Now and then a file of several blocks, so that later files finish first.
      const size_t size = i % 23 == 5 ? (seed >> 8) % (3 << 20) : (seed >> 8) % 30000;
      const std::string rel = "T/D" + std::to_string(d) + "/F" + std::to_string(i) + ".BIN";
      WriteFile(fx.C(rel), std::string(size, static_cast<char>(seed >> 24)));
      testing::SetMTime(fx.C(rel), 2010, 1 + i % 12, 1 + d, i % 24, i, 0);
    }
  }
  // Times set outright: runs that straddle a second must still list the same times.
  for (const std::string& rel :
       {std::string("T/D2/bad\001name"), "T/D3/" + std::string(251, 'L')}) {
    WriteFile(fx.C(rel), "x");
    testing::SetMTime(fx.C(rel), 2011, 3, 4, 5, 6, 7);
  }
  fx.env().FailOpens("C:\\T\\D1\\F3.BIN", 13, -1);
  fx.env().FailOpens("C:\\T\\D4\\F50.BIN", 13, -1);
  fx.env().FailOpens("C:\\T\\D2\\F17.BIN", 5, 1);  // the row's own read succeeds
  const int status = fx.Run(args);
  return {status, fx.env().Stdout(), fx.env().Console()};
}

TEST(LorvanePool, SeveralThreadsListWhatOneThreadLists) {
  for (const auto& args : {std::vector<std::string>{"C:\\T\\*", "S", "ALL"},
                           std::vector<std::string>{"C:\\T\\D1\\*", "SIZE", "CRC"},
                           std::vector<std::string>{"C:\\T\\D1\\F3.BIN", "MD5"}}) {
    SCOPED_TRACE(args[0]);
    const Listing one = List("1", args);
    ASSERT_EQ(one.status, kUnreadFileStatus);
    ASSERT_NE(one.console.find(" Error 13"), std::string::npos) << one.console;
    for (const char* jobs : {"2", "8"}) {
      SCOPED_TRACE(jobs);
      const Listing many = List(jobs, args);
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.console, one.console);
      if (many.out != one.out) {
        // The first line that differs, to tell a race from a changed rule.
        size_t at = 0;
        while (at < many.out.size() && at < one.out.size() && many.out[at] == one.out[at]) ++at;
        const size_t line =
            one.out.rfind('\n', at) == std::string::npos ? 0 : one.out.rfind('\n', at) + 1;
        ADD_FAILURE() << "the listings differ from byte " << at
                      << ":\n one: " << one.out.substr(line, 200)
                      << "\n many: " << many.out.substr(line, 200);
      }
    }
  }
}

}  // namespace
}  // namespace vk
