// Tests of the directory walker: what its flags report and enter, large
// folders, cycles through links, unreadable folders and the end.
#include "GDirectoryIterator.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConvertOSErr.h"
#include "GEncoding.h"
#include "TestEnvironment.h"
#include "TestExceptions.h"
#include "TestFramework.h"
#include "TestText.h"

// GCC 12 takes std::string concatenation here for an overlapping memcpy in
// optimised builds: its known -Wrestrict false positive (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace {

using test::Utf8;

class GDirectoryIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paths are built from UTF-8 text in P, so the encodings are set up before any path is made.
    test::EnsureEncodings();
    root_ = test::MakeTempDir("walk");
  }
  // Failures injected with FailFolderForTesting are cleared so they cannot reach a later test's
  // walk.
  void TearDown() override { PFolderIterator::ClearFailuresForTesting(); }

  GPathName P(const std::string& name = "") const {
    // An empty name yields the root itself. Any other name is joined to the root with a slash.
    return GPathName(GString(name.empty() ? root_ : root_ + "/" + name, GUTF8Encoding::Get()));
  }
  void File(const std::string& name) {
    FILE* f = fopen((root_ + "/" + name).c_str(), "w");
    // ASSERT in a void helper ends only the helper, not the calling test.
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  void Folder(const std::string& name) { ASSERT_EQ(mkdir((root_ + "/" + name).c_str(), 0755), 0); }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (root_ + "/" + name).c_str()), 0);
  }

  // The walk's items relative to the root, in walk order.
  std::vector<std::string> Walk(int32_t report, int32_t descend) {
    std::vector<std::string> items;
    GDirectoryIterator walker(P(), report, descend);
    // The cap of 1000 makes a walk that never ends fail by mismatch instead of hanging. Each path
    // is made relative by dropping the root and its slash, and the root itself, reached again
    // through a link, becomes "<root>".
    while (!walker.IsEqual(GDirectoryIterator::End) && items.size() < 1000) {
      const std::string path = Utf8(walker.GetCurrent()->GetPath());
      items.push_back(path.size() > root_.size() ? path.substr(root_.size() + 1) : "<root>");
      walker.Advance();
    }
    return items;
  }
  // The walk order is not pinned, so item lists are compared sorted. Only the order of a folder
  // and its contents is checked separately.
  static std::vector<std::string> Sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
  }

  std::string root_;
};

TEST_F(GDirectoryIteratorTest, ReportsAndEntersByItsFlags) {
  File("a");
  File("b");
  File(".c");
  Folder("s");
  File("s/x");
  Folder(".h");
  File(".h/y");
  Link("s", "link");
  struct Case {
    int32_t report;
    int32_t descend;
    std::vector<std::string> expected;  // sorted
  } cases[] = {
      {1, 0, {"a", "b"}},
      {9, 0, {".c", "a", "b"}},
      {3, 0, {"a", "b", "s"}},
      {3, 2, {"a", "b", "s", "s/x"}},
      {11, 2, {".c", ".h", "a", "b", "s", "s/x"}},
      {11, 10, {".c", ".h", ".h/y", "a", "b", "s", "s/x"}},
      {4, 0, {"link"}},
      {4, 2, {"link"}},
      {7, 6, {"a", "b", "link", "s", "s", "s/x", "s/x"}},  // the target and its contents
      {3, 4, {"a", "b", "s", "s"}},                        // the target, not entered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "report " << c.report << ", descend " << c.descend);
    const std::vector<std::string> items = Walk(c.report, c.descend);
    EXPECT_EQ(Sorted(items), c.expected);
    // A folder comes before its contents.
    const auto folder = std::find(items.begin(), items.end(), "s");
    const auto inside = std::find(items.begin(), items.end(), "s/x");
    if (inside != items.end()) {
      EXPECT_LT(folder, inside);
    }
  }
}

TEST_F(GDirectoryIteratorTest, ReadsFoldersLargerThanOneBatch) {
  std::vector<std::string> expected;
  // The names f1000 to f1199 all have the same width, so their sorted order equals creation order
  // and matches expected without sorting it.
  for (int i = 0; i < 200; ++i) {
    expected.push_back("f" + std::to_string(1000 + i));
    File(expected.back());
  }
  EXPECT_EQ(Sorted(Walk(1, 0)), expected);
}

TEST_F(GDirectoryIteratorTest, EndsAtCyclesThroughLinks) {
  Folder("loop");
  // One link is absolute to the root and the other relative up to it. Both resolve to the root,
  // which is why "<root>" appears twice and the walk still ends.
  Link(root_, "loop/back");
  Link("..", "loop/up");
  const std::vector<std::string> items = Walk(7, 6);
  // Each link is reported with its target, which is not entered again.
  EXPECT_EQ(Sorted(items),
            (std::vector<std::string>{"<root>", "<root>", "loop", "loop/back", "loop/up"}));
}

TEST_F(GDirectoryIteratorTest, StartsAtTheEndWithNothingToReport) {
  // A walk that reports nothing starts at End, compares equal to End from either side, and has no
  // current item.
  GDirectoryIterator empty(P(), -1, 2);
  EXPECT_TRUE(empty.IsEqual(GDirectoryIterator::End));
  EXPECT_TRUE(GDirectoryIterator::End.IsEqual(empty));
  EXPECT_EQ(empty.GetCurrent(), nullptr);
  File("file");
  GDirectoryIterator onFile(P("file"), -1, 0);
  EXPECT_TRUE(onFile.IsEqual(GDirectoryIterator::End));
  GDirectoryIterator missing(P("missing"), -1, 0);
  EXPECT_TRUE(missing.IsEqual(GDirectoryIterator::End));
  GDirectoryIterator onItem(P(), -1, 0);
  EXPECT_FALSE(onItem.IsEqual(GDirectoryIterator::End));
  GDirectoryIterator again(P(), -1, 0);
  // Two fresh walks over the same root compare equal, both standing on the same first item.
  EXPECT_TRUE(onItem.IsEqual(again));
  EXPECT_EQ(test::CodeOf([] { GDirectoryIterator relative(GPathName("rel"), -1, 0); }), 40068);
}

TEST_F(GDirectoryIteratorTest, EndsAnUnreadableLevelQuietlyAndSaysSo) {
  Folder("bad");
  File("bad/hidden");
  Folder("good");
  File("good/seen");
  // The injected failure makes reading "bad" fail. The folder itself is still reported, its
  // "hidden" file is not, "good" is still walked, and the code stays in GetReadStatus after the
  // walk ends.
  PFolderIterator::FailFolderForTesting(root_ + "/bad", kAfpAccessDenied);
  GDirectoryIterator walker(P(), 3, 2);
  std::vector<std::string> items;
  while (!walker.IsEqual(GDirectoryIterator::End)) {
    items.push_back(Utf8(walker.GetCurrent()->GetLeafName()));
    walker.Advance();
  }
  EXPECT_EQ(Sorted(items), (std::vector<std::string>{"bad", "good", "seen"}));
  EXPECT_EQ(walker.GetReadStatus(), kAfpAccessDenied);

  // When the root itself cannot be read, the walk starts at End and still reports the code.
  PFolderIterator::FailFolderForTesting(root_, kAfpAccessDenied);
  GDirectoryIterator top(P(), 3, 2);
  EXPECT_TRUE(top.IsEqual(GDirectoryIterator::End));
  EXPECT_EQ(top.GetReadStatus(), kAfpAccessDenied);
}

// A name that is no exact text ends its level with -37 instead of becoming
// the name beside it (a byte cut off, or form C applied to it).
TEST_F(GDirectoryIteratorTest, EndsALevelAtANameThatIsNoExactText) {
  struct Case {
    const char* name;
    const char* neighbour;
  } cases[] = {
      {"a\xFF", "a"},
      {"a\xC3", "a"},
      {"e\xCC\x81", "\xC3\xA9"},  // decomposed: would become the composed name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer difference gives the case index, so the cases use folders f0, f1 and f2.
    const std::string folder = "f" + std::to_string(&c - cases);
    Folder(folder);
    File(folder + "/" + c.name);
    File(folder + "/" + c.neighbour);
    GDirectoryIterator walker(P(folder), 1, 0);
    while (!walker.IsEqual(GDirectoryIterator::End))
      walker.Advance();
    EXPECT_EQ(walker.GetReadStatus(), kBdNamErr);
    // Deleting the folder's contents also refuses. Both files still exist afterwards, so the odd
    // name was neither removed nor taken for its neighbour.
    EXPECT_FALSE(P(folder).DeleteFolderContents(1, 0));
    struct stat st;
    EXPECT_EQ(lstat((root_ + "/" + folder + "/" + c.name).c_str(), &st), 0);
    EXPECT_EQ(lstat((root_ + "/" + folder + "/" + c.neighbour).c_str(), &st), 0);
  }
}

TEST_F(GDirectoryIteratorTest, ThrowsForABrokenLinkItFollows) {
  Link("nowhere", "broken");
  // A broken link is reported as long as it is not followed. Following it throws code 40010.
  EXPECT_EQ(Walk(4, 0), (std::vector<std::string>{"broken"}));
  EXPECT_EQ(test::CodeOf([&] { Walk(4, 4); }), 40010);
}

}  // namespace
