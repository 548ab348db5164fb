// Tests of the folder operations: deleting contents and trees under their
// flags without following links out, copying trees with and without merge,
// refusing loops, and unique names from templates.
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConvertOSErr.h"
#include "GEncoding.h"
#include "GFileSystem.h"
#include "GFileType.h"
#include "GPathName.h"
#include "PFileManager.h"
#include "PFolderIterator.h"
#include "TestEnvironment.h"
#include "TestExceptions.h"
#include "TestFramework.h"
#include "TestText.h"

namespace {

using test::Utf8;

namespace fs = std::filesystem;
using test::CodeOf;

// Each test gets a fresh temporary root; TearDown clears the folder-iteration failures and
// file-call errors injected by the tests so they cannot leak into later ones.
class GPathNameFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureEncodings();
    root_ = test::MakeTempDir("folders");
  }
  void TearDown() override {
    PFolderIterator::ClearFailuresForTesting();
    PFileManager::ClearInjectionsForTesting();
    ClearFileTypeRegistry();  // types met by the copies
  }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  // Paths are handed to GPathName as UTF-8 text under the root.
  GPathName P(const std::string& name) const {
    return GPathName(GString(Path(name), GUTF8Encoding::Get()));
  }
  void File(const std::string& name, const std::string& contents = "") {
    std::ofstream(Path(name)) << contents;
  }
  void Folder(const std::string& name) { fs::create_directories(Path(name)); }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0);
  }
  bool Exists(const std::string& name) const {
    struct stat st;
    return lstat(Path(name).c_str(), &st) == 0;
  }
  // The item's type and permission bits (0 when missing), links not followed.
  mode_t Mode(const std::string& name) const {
    struct stat st;
    return lstat(Path(name).c_str(), &st) == 0 ? st.st_mode : 0;
  }
  std::string Contents(const std::string& name) const {
    std::ifstream in(Path(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every item below folder, relative to it, sorted; links not followed.
  std::vector<std::string> Tree(const std::string& folder) const {
    // recursive_directory_iterator does not enter linked folders by default, so a link shows as
    // one item; the folder prefix and its slash are cut from each entry.
    std::vector<std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(Path(folder)))
      items.push_back(entry.path().string().substr(Path(folder).size() + 1));
    std::sort(items.begin(), items.end());
    return items;
  }

  std::string root_;
};

// Deleting contents.

TEST_F(GPathNameFoldersTest, DeletesContentsByItsFlags) {
  // remove and descend are bit sets. Traced from the cases: 1 takes f1, 2 the empty folder, 4 the
  // link and 8 the invisible .inv; sub and its file go only with remove 3 and descend 2 or more.
  // The call returns true only when nothing is left, and .DS_Store is gone in every case, even
  // with no flags.
  struct Case {
    uint32_t remove;
    uint32_t descend;
    bool result;
    std::vector<std::string> left;
  } cases[] = {
      {0, 0, false, {".inv", "empty", "f1", "link", "sub", "sub/g"}},
      {1, 0, false, {".inv", "empty", "link", "sub", "sub/g"}},
      {2, 0, false, {".inv", "f1", "link", "sub", "sub/g"}},
      {3, 2, false, {".inv", "link"}},
      {4, 0, false, {".inv", "empty", "f1", "sub", "sub/g"}},
      {7, 6, false, {".inv"}},
      {9, 0, false, {"empty", "link", "sub", "sub/g"}},
      {15, 10, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delete " << c.remove << ", descend " << c.descend);
    fs::remove_all(Path("t"));
    Folder("t/sub");
    Folder("t/empty");
    Folder("outside");
    File("outside/keep");
    File("t/f1");
    File("t/.inv");
    File("t/.DS_Store");
    File("t/sub/g");
    // The link points out of t; outside/keep must survive every case, so deletion never follows
    // it.
    Link(Path("outside"), "t/link");
    EXPECT_EQ(P("t").DeleteFolderContents(c.remove, c.descend), c.result);
    EXPECT_EQ(Tree("t"), c.left);
    EXPECT_TRUE(Exists("outside/keep"));
  }
}

TEST_F(GPathNameFoldersTest, EmptiesTrivialFoldersAndReportsUnreadableOnes) {
  Folder("empty");
  // An empty folder and a missing one both count as success.
  EXPECT_TRUE(P("empty").DeleteFolderContents(0, 0));
  EXPECT_TRUE(P("missing").DeleteFolderContents(15, 10));
  Folder("store");
  File("store/.DS_Store");
  // A folder holding only .DS_Store is emptied and counts as empty even with no flags.
  EXPECT_TRUE(P("store").DeleteFolderContents(0, 0));
  EXPECT_TRUE(Tree("store").empty());

  Folder("t/locked");
  File("t/locked/x");
  File("t/y");
  PFolderIterator::FailFolderForTesting(Path("t/locked"), kAfpAccessDenied);
  // The unreadable folder makes the call fail, yet t/y is still deleted; locked and its file are
  // kept.
  EXPECT_FALSE(P("t").DeleteFolderContents(15, 10));
  EXPECT_EQ(Tree("t"), (std::vector<std::string>{"locked", "locked/x"}));
  EXPECT_FALSE(P("t/locked").DeleteFolderContents(15, 10));
  EXPECT_FALSE(P("t/locked").DeleteFolderTree(15, 10));
  EXPECT_TRUE(Exists("t/locked/x"));
  // An empty-looking folder that cannot be read is not empty.
  Folder("u/unread");
  PFolderIterator::FailFolderForTesting(Path("u/unread"), kAfpAccessDenied);
  EXPECT_FALSE(P("u").DeleteFolderContents(2, 0));
  EXPECT_TRUE(Exists("u/unread"));
}

TEST_F(GPathNameFoldersTest, DeletesTreesButNeverThroughLinks) {
  File("file");
  // Unlike DeleteFolderContents, a missing item is a failure here, as is a plain file.
  EXPECT_FALSE(P("file").DeleteFolderTree(15, 10));
  EXPECT_FALSE(P("missing").DeleteFolderTree(15, 10));

  Folder("kept/sub");
  File("kept/.inv");
  // 7 lacks the bit 8 that took .inv above, so .inv stays, the folder cannot go and the call
  // fails.
  EXPECT_FALSE(P("kept").DeleteFolderTree(7, 6));
  EXPECT_TRUE(Exists("kept/.inv"));

  Folder("target/inner");
  File("target/inner/x");
  Link(Path("target"), "alias");
  // Deleting through a link removes the link alone; the folder it points to keeps its contents.
  EXPECT_TRUE(P("alias").DeleteFolderTree(15, 14));
  EXPECT_FALSE(Exists("alias"));
  EXPECT_TRUE(Exists("target/inner/x"));

  EXPECT_TRUE(P("target").DeleteFolderTree(15, 10));
  EXPECT_FALSE(Exists("target"));
}

// Copying trees.

TEST_F(GPathNameFoldersTest, CopiesTreesWithAndWithoutMerge) {
  Folder("src/sub");
  Folder("elsewhere");
  File("src/a", "new a");
  File("src/sub/b", "b");
  File("elsewhere/c", "c");
  Link(Path("elsewhere"), "src/linked");
  ASSERT_EQ(chmod(Path("src").c_str(), 0750), 0);
  GPathName made;
  // The destination's missing parents are made; made receives the new folder, named after the
  // source, inside the destination.
  P("src").CopyFolderTree(P("dest/deeper"), made, false);
  EXPECT_EQ(Utf8(made.GetPath()), Path("dest/deeper/src"));
  EXPECT_EQ(Tree("dest/deeper/src"),
            (std::vector<std::string>{"a", "linked", "linked/c", "sub", "sub/b"}));
  // Links are followed when copying: the linked folder arrives as a real folder with its contents.
  EXPECT_FALSE(fs::is_symlink(Path("dest/deeper/src/linked")));
  struct stat st;
  ASSERT_EQ(stat(Path("dest/deeper/src").c_str(), &st), 0);
  // The copied folder's permission bits match the source's 0750.
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  Folder("merge/src");
  File("merge/src/a", "old a");
  File("merge/src/own", "own");
  // Without merge, an existing folder of the same name fails the copy with 40065, and nothing
  // inside changes.
  EXPECT_EQ(CodeOf([&] { P("src").CopyFolderTree(P("merge"), made, false); }), 40065);
  EXPECT_EQ(Contents("merge/src/a"), "old a");
  // With merge, source files overwrite, and items found only in the destination stay.
  P("src").CopyFolderTree(P("merge"), made, true);
  EXPECT_EQ(Contents("merge/src/a"), "new a");
  EXPECT_EQ(Contents("merge/src/own"), "own");
  EXPECT_EQ(Contents("merge/src/sub/b"), "b");

  // A folder that cannot be read is a failed copy, not an empty one.
  PFolderIterator::FailFolderForTesting(Path("src/sub"), kAfpAccessDenied);
  EXPECT_EQ(CodeOf([&] { P("src").CopyFolderTree(P("unread"), made, false); }), 40064);
}

TEST_F(GPathNameFoldersTest, MakesSpecialFilesAnewWithoutReadingThem) {
  Folder("src");
  File("src/a", "a");
  ASSERT_EQ(mkfifo(Path("src/fifo").c_str(), 0640), 0);
  // A socket node made directly with mknod; the copy must recreate it without opening it.
  ASSERT_EQ(mknod(Path("src/sock").c_str(), S_IFSOCK | 0604, 0), 0);
  // The modes whatever the umask.
  ASSERT_EQ(chmod(Path("src/fifo").c_str(), 0640), 0);
  ASSERT_EQ(chmod(Path("src/sock").c_str(), 0604), 0);
  Link(Path("src/fifo"), "src/to-fifo");
  GPathName made;
  P("src").CopyFolderTree(P("dest"), made, false);
  EXPECT_EQ(Tree("dest/src"), (std::vector<std::string>{"a", "fifo", "sock", "to-fifo"}));
  EXPECT_EQ(Contents("dest/src/a"), "a");
  EXPECT_EQ(Mode("dest/src/fifo"), S_IFIFO | 0640u);
  EXPECT_EQ(Mode("dest/src/sock"), S_IFSOCK | 0604u);
  // The link to the fifo is followed and copied as a new fifo with the target's mode.
  EXPECT_EQ(Mode("dest/src/to-fifo"), S_IFIFO | 0640u);

  // A merge makes them anew over what is there.
  ASSERT_EQ(unlink(Path("dest/src/fifo").c_str()), 0);
  // A plain file where the fifo belongs; the merge replaces it with a fifo again.
  File("dest/src/fifo", "stale");
  P("src").CopyFolderTree(P("dest"), made, true);
  EXPECT_EQ(Mode("dest/src/fifo"), S_IFIFO | 0640u);
}

TEST_F(GPathNameFoldersTest, MakesADeviceNodeAnewAsRoot) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root may make a device node";
  Folder("src");
  ASSERT_EQ(mknod(Path("src/zero").c_str(), S_IFCHR | 0620, makedev(1, 5)), 0);
  ASSERT_EQ(chmod(Path("src/zero").c_str(), 0620), 0);  // whatever the umask
  GPathName made;
  P("src").CopyFolderTree(P("dest"), made, false);
  struct stat st;
  ASSERT_EQ(lstat(Path("dest/src/zero").c_str(), &st), 0);
  // The copy keeps the type, the permission bits and the device number exactly.
  EXPECT_EQ(st.st_mode, S_IFCHR | 0620u);
  EXPECT_EQ(st.st_rdev, makedev(1, 5));
}

TEST_F(GPathNameFoldersTest, SkipsASpecialFileTheFileSystemRefusesAndFailsOnOtherErrors) {
  // EPERM and EOPNOTSUPP from making the node skip it and the copy goes on; ENOSPC ends the copy
  // with 40001.
  struct Case {
    int err;
    int code;  // 0: the node is skipped and the rest copied
  } cases[] = {{EPERM, 0}, {EOPNOTSUPP, 0}, {ENOSPC, 40001}};
  Folder("src");
  File("src/a", "a");
  ASSERT_EQ(mkfifo(Path("src/fifo").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // dest is removed each time, so every case copies into nothing.
    fs::remove_all(Path("dest"));
    PFileManager::InjectErrorForTesting(PFileCall::kMakeNode, c.err);
    GPathName made;
    EXPECT_EQ(CodeOf([&] { P("src").CopyFolderTree(P("dest"), made, false); }), c.code);
    EXPECT_FALSE(Exists("dest/src/fifo"));
    if (c.code == 0) {
      EXPECT_EQ(Contents("dest/src/a"), "a");
    }
  }
}

TEST_F(GPathNameFoldersTest, RefusesCopiesThatWouldNeverEnd) {
  Folder("src/sub");
  File("src/sub/x");
  GPathName made;
  // A destination inside the source, the source itself even with merge, or a path that reaches
  // inside it through a link is refused with 40017, and src stays as it was.
  EXPECT_EQ(CodeOf([&] { P("src").CopyFolderTree(P("src/sub/new"), made, false); }), 40017);
  EXPECT_EQ(CodeOf([&] { P("src").CopyFolderTree(P("src"), made, true); }), 40017);
  Link(Path("src"), "via");
  EXPECT_EQ(CodeOf([&] { P("src").CopyFolderTree(P("via/sub"), made, false); }), 40017);
  EXPECT_EQ(Tree("src"), (std::vector<std::string>{"sub", "sub/x"}));

  Folder("loop");
  // loop/back points at loop; since copies follow links, copying loop would descend forever, so it
  // is refused with 40017 too.
  Link(Path("loop"), "loop/back");
  EXPECT_EQ(CodeOf([&] { P("loop").CopyFolderTree(P("out"), made, false); }), 40017);
}

// Unique names.

// True when name matches pattern, '#' standing for one digit.
bool Matches(const std::string& name, const std::string& pattern) {
  if (name.size() != pattern.size())
    return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // The cast keeps isdigit's argument in the range of unsigned char for bytes above 127.
    if (pattern[i] == '#' ? !isdigit(static_cast<unsigned char>(name[i])) : name[i] != pattern[i])
      return false;
  }
  return true;
}

TEST_F(GPathNameFoldersTest, MakesUniqueNamesFromTemplates) {
  struct Case {
    const char* templateLeaf;
    int kind;
    const char* pattern;
  } cases[] = {
      {"Report_XXX.txt", 1, "Report_###.txt"},
      {"Report.txt", 1, "Report#####.txt"},
      {"XML.txt", 1, "XML#####.txt"},
      {"fileXX", 1, "file##"},
      {"A_XB_XX", 1, "A_#B_XX"},
      {"Cvn_SystemInfo_XXXXXXX", 1, "Cvn_SystemInfo_#######"},
      {"Work", 2, "Work#####"},
      {"Work.d", 2, "Work.d#####"},
      {"DirXX", 2, "Dir##"},
  };
  // Kind 1 makes a file and kind 2 a folder, one digit per replaced X. Report_XXX.txt gets three
  // digits before .txt, while Report.txt and XML.txt, whose X starts the name, get five digits
  // before the extension; A_XB_XX becomes A_, a digit, B_XX; for folders, Work.d gets its digits
  // after the whole leaf.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templateLeaf);
    GPathName made;
    P(std::string("made/") + c.templateLeaf).CreateUniqueName(c.kind, made);
    // The made item lies in the template's folder, which is created when missing.
    EXPECT_EQ(Utf8(made.GetParent().GetPath()), Path("made"));
    const std::string leaf = Utf8(made.GetLeafName());
    EXPECT_TRUE(Matches(leaf, c.pattern)) << leaf;
    // The item is really created, as a folder exactly when kind is not 1.
    EXPECT_EQ(fs::is_directory(Path("made/" + leaf)), c.kind != 1);
  }
}

TEST_F(GPathNameFoldersTest, ContinuesAfterTheLastNumberAndReportsExhaustion) {
  GPathName first;
  GPathName second;
  P("Seq_XXX").CreateUniqueName(1, first);
  P("Seq_XXX").CreateUniqueName(1, second);
  // substr(4) skips "Seq_"; the second name takes the number after the first, wrapping at 1000 for
  // three digits.
  const int a = std::stoi(Utf8(first.GetLeafName()).substr(4));
  const int b = std::stoi(Utf8(second.GetLeafName()).substr(4));
  EXPECT_EQ(b, (a + 1) % 1000);

  for (int i = 0; i < 9; ++i)
    File("one_" + std::to_string(i));
  GPathName made;
  P("one_X").CreateUniqueName(1, made);
  EXPECT_EQ(Utf8(made.GetLeafName()), "one_9");
  // Now all ten names are taken: 40063, and made is emptied.
  EXPECT_EQ(CodeOf([&] { P("one_X").CreateUniqueName(2, made); }), 40063);
  EXPECT_TRUE(made.IsEmpty());

  // Ten X's are refused with 40063 before the missing folder far is made.
  EXPECT_EQ(CodeOf([&] { P("far/long_XXXXXXXXXX").CreateUniqueName(1, made); }), 40063);
  EXPECT_EQ(CodeOf([&] { P("far/XXXXXXXXXX").CreateUniqueName(2, made); }), 40063);
  EXPECT_FALSE(Exists("far"));
}

TEST_F(GPathNameFoldersTest, DeletesWithoutThrowing) {
  File("file");
  Folder("folder");
  EXPECT_TRUE(P("file").DeleteNoThrow());
  EXPECT_FALSE(Exists("file"));
  // A missing item counts as deleted, while a folder and a relative path give false.
  EXPECT_TRUE(P("missing").DeleteNoThrow());
  EXPECT_FALSE(P("folder").DeleteNoThrow());
  EXPECT_FALSE(GPathName("relative").DeleteNoThrow());
}

}  // namespace
