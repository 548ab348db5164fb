#include "GPathName.h"

#include <string>

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "GException.h"
#include "GFileSystem.h"
#include "TestEnvironment.h"

namespace {

GPathName PathOf(const std::string& utf8) {
  return GPathName(GString(utf8, GUTF8Encoding::Get()));
}

class GPathNameFileSystemTest : public ::testing::Test {};

}  // namespace

TEST_F(GPathNameFileSystemTest, MembersActOnTheNamedItem) {
  const std::string dir = test::MakeTempDir("pnfs");
  GPathName folder = PathOf(dir + "/sub");
  EXPECT_FALSE(folder.IsFolder());
  EXPECT_TRUE(folder.CreateFolder());
  EXPECT_TRUE(folder.IsFolder());
  EXPECT_FALSE(folder.IsFile());

  GPathName file = PathOf(dir + "/sub/a.txt");
  EXPECT_TRUE(file.CreateFile());
  EXPECT_TRUE(file.IsFile());
  EXPECT_TRUE(file.DeleteFile());
  EXPECT_FALSE(file.IsFile());
  EXPECT_FALSE(file.DeleteFile());  // a missing item is an answer, not an error
  EXPECT_TRUE(folder.DeleteFolder());
}

TEST_F(GPathNameFileSystemTest, SpecialFoldersMatchTheFileSystemCache) {
  EXPECT_TRUE(GPathName::GetSpecialFolder(-2).GetPath() ==
              GFileSystem::GetSpecialFolder(-2).GetPath());
}
