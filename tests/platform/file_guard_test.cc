#include "platform/file_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace vk {
namespace {

// The private directory ends up with mode 0700 whatever it had: others lose access, and
// an owner who lost write or search access (an earlier run under an odd umask) gets it
// back, so lock files can be made in it again.
TEST(RuntimeDirectoryTest, TheDirectoryIsMadeMode0700) {
  testing::TempDir run;
  testing::ScopedVariable xdg("XDG_RUNTIME_DIR", run.path().c_str());
  const std::string dir = run / "varkolen";
  for (mode_t mode : {0777, 0750, 0500, 0300, 0600}) {
    std::filesystem::create_directory(dir);
    ASSERT_EQ(chmod(dir.c_str(), mode), 0);
    int error = 0;
    const int fd = OpenRuntimeDirectory(&error);
    ASSERT_GE(fd, 0) << error;
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << mode;
    std::unique_ptr<NamedGuard> guard;
    EXPECT_EQ(NamedGuard::TryAcquire("VKN_test", &guard), GuardResult::kAcquired)
        << std::oct << mode;
    guard.reset();
    std::filesystem::remove(dir);
  }
}

}  // namespace
}  // namespace vk
