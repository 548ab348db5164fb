/*
 * Tests GPathName members that act on the file system, and its refusal of text that would not
 * convert exactly to file-system bytes. Helpers make files with POSIX calls and inspect them with
 * lstat; ScopedWorkingFolder changes the working folder for one scope. The refusal tests put real
 * files at the names a lossy conversion would reach, so a silent fallback would find or delete
 * them.
 */
#include "GPathName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ConvertOSErr.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFileSystem.h"
#include "PFileManager.h"
#include "TestEnvironment.h"
#include "TestExceptions.h"

namespace {

GPathName PathOf(const std::string& utf8) {
  return GPathName(GString(utf8, GUTF8Encoding::Get()));
}

class GPathNameFileSystemTest : public ::testing::Test {};

// lstat, so a link counts as existing even when its target does not.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void Touch(const std::string& path) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  close(fd);
}

// Makes the working folder `path` until destroyed.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& path) {
    // Holds the old folder open with O_PATH so fchdir can return to it even when its name could
    // not be given again.
    old_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~ScopedWorkingFolder() {
    EXPECT_EQ(fchdir(old_), 0);
    close(old_);
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  int old_ = -1;
};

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

// Text that does not convert exactly never becomes the shorter or composed
// path beside it: building, setting or extending a path with it throws 40004.
TEST_F(GPathNameFileSystemTest, RefusesTextThatDoesNotConvertExactly) {
  const std::string dir = test::MakeTempDir("exact");
  for (const char* name : {"a", "a@", "\xC3\xA9"})
    Touch(dir + "/" + name);
  struct Case {
    const char* what;
    GString leaf;
  } cases[] = {
      {"byte FF", GString(std::string("a\xFF"), GUTF8Encoding::Get())},
      {"truncated sequence", GString(std::string("a\xC3"), GUTF8Encoding::Get())},
      {"NUL inside", GString(std::string("a\0b", 3), GUTF8Encoding::Get())},
      {"decomposed UTF-8", GString(std::string("e\xCC\x81"), GUTF8Encoding::Get())},
      {"ASCII high byte", GString("a\xFF")},  // would read as "a@"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GString full(c.leaf.GetEncoding() == GUTF8Encoding::Get()
                     ? GString(dir + "/", GUTF8Encoding::Get())
                     : GString((dir + "/").c_str()));
    full.Append(c.leaf);
    // A query and a deletion both refuse before reaching the file system.
    EXPECT_EQ(test::CodeOf([&] { GPathName(full).IsFile(); }), 40004);
    EXPECT_EQ(test::CodeOf([&] { GPathName(full).DeleteFile(); }), 40004);

    GPathName path = PathOf(dir + "/x");
    EXPECT_EQ(test::CodeOf([&] { path.SetPath(full); }), 40004);
    EXPECT_EQ(test::CodeOf([&] { path.SetLeafName(c.leaf); }), 40004);
    EXPECT_EQ(test::CodeOf([&] { path.SetExtension(c.leaf); }), 40004);
    GPathName folder = PathOf(dir);
    EXPECT_EQ(test::CodeOf([&] { folder.AppendText(c.leaf); }), 40004);
    // A refused set or append leaves the path exactly as it was.
    EXPECT_TRUE(path.GetPath() == PathOf(dir + "/x").GetPath());
    EXPECT_TRUE(folder.GetPath() == PathOf(dir).GetPath());
  }
  for (const char* name : {"a", "a@", "\xC3\xA9"})
    EXPECT_TRUE(Exists(dir + "/" + name)) << name;
}

// Bytes from the system that are no exact text are refused where they would
// become a path: link targets, environment variables, the working folder.
TEST_F(GPathNameFileSystemTest, RefusesSystemBytesThatAreNoExactText) {
  const std::string dir = test::MakeTempDir("bytes");
  Touch(dir + "/a");
  // The link target exists as a real file, so the refusal cannot come from a missing target.
  Touch(dir + "/a\xFF");
  Touch(dir + "/e\xCC\x81");
  ASSERT_EQ(symlink("a\xFF", (dir + "/cut").c_str()), 0);
  ASSERT_EQ(symlink("e\xCC\x81", (dir + "/decomposed").c_str()), 0);
  for (const char* link : {"cut", "decomposed"}) {
    SCOPED_TRACE(link);
    GPathName target;
    // ResolveAlias reports kBdNamErr rather than throwing, while IsFile on the link throws 40004.
    EXPECT_EQ(PathOf(dir + "/" + link).ResolveAlias(target, nullptr), kBdNamErr);
    EXPECT_EQ(test::CodeOf([&] { PathOf(dir + "/" + link).IsFile(); }), 40004);
  }

  const std::string bad = dir + "/env\xFF";
  struct Case {
    const char* variable;
    std::string value;
    void (*get)(GPathName&);
  } cases[] = {
      {"XDG_CONFIG_HOME", bad, GetUserPreferencesFolder},
      {"XDG_DATA_HOME", bad, GetLocalApplicationSupportFolder},
      {"XDG_CONFIG_DIRS", bad + ":/etc/xdg", GetLocalPreferencesFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    test::ScopedEnv env(c.variable, c.value.c_str());
    GPathName folder;
    // Getting the folder must throw before making anything under the bad value.
    EXPECT_EQ(test::CodeOf([&] { c.get(folder); }), 40004);
    EXPECT_FALSE(Exists(bad));
  }
  {
    test::ScopedEnv env;
    // With XDG_CONFIG_HOME unset, the preferences folder comes from HOME, which holds the bad
    // value here.
    env.Unset("XDG_CONFIG_HOME");
    env.Set("HOME", bad);
    GPathName folder;
    EXPECT_EQ(test::CodeOf([&] { GetUserPreferencesFolder(folder); }), 40004);
    EXPECT_FALSE(Exists(bad));
  }

  ASSERT_EQ(mkdir((dir + "/cwd\xFF").c_str(), 0755), 0);
  ScopedWorkingFolder working(dir + "/cwd\xFF");
  FSRef ref;
  // A working folder whose name has byte FF yields kBdNamErr.
  EXPECT_EQ(PMachOPathNameImp::GetCurrentDirectory(ref), kBdNamErr);
}

TEST_F(GPathNameFileSystemTest, SpecialFoldersMatchTheFileSystemCache) {
  // Special folder -2 must come out the same through GPathName and through the file-system cache.
  EXPECT_TRUE(GPathName::GetSpecialFolder(-2).GetPath() ==
              GFileSystem::GetSpecialFolder(-2).GetPath());
}
