// The hermetic root of the test main, as seen by a test program started anew.
#include "TestEnvironment.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The child of a "threadsafe" death test runs the test program again and
// ends by _exit: its root must lie inside ours, which is removed at our end.
TEST(TestEnvironmentTest, GivesADeathTestChildARootInsideTheStartersRoot) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const kMarker = "death-test-child";
  EXPECT_EXIT(
      {
        std::ofstream(test::TempRoot() + "/" + kMarker).put('\n');
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");

  std::vector<fs::path> childRoots;
  for (const fs::directory_entry& entry : fs::directory_iterator(test::TempRoot())) {
    if (fs::exists(entry.path() / kMarker))
      childRoots.push_back(entry.path());
  }
  ASSERT_EQ(childRoots.size(), 1u);
  EXPECT_EQ(childRoots[0].filename().string().rfind("fnwtest-", 0), 0u);
  fs::remove_all(childRoots[0]);
}

}  // namespace
