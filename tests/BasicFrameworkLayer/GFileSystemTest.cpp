// Tests of the file-system operations on paths: queries through links,
// creation modes, deletion, renaming, copying, permissions, unique names and
// the special folders, all in temporary folders.
#include "GFileSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConvertOSErr.h"
#include "GDateTime.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFileType.h"
#include "GStopwatch.h"
#include "PFileManager.h"
#include "TestEnvironment.h"
#include "TestExceptions.h"
#include "TestText.h"

namespace {

using test::Utf8;

// Every path in these tests is built from UTF-8 through this helper.
GString U(const std::string& utf8) {
  return GString(utf8, GUTF8Encoding::Get());
}

// Gives the path back as UTF-8, so it compares directly with Path(name).
std::string Text(const GPathName& path) {
  return Utf8(path.GetPath());
}

using test::CodeOf;

// Sets the umask for a scope.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, which the destructor puts back. The mask is process-wide,
  // so it affects every thread while in force.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

class GFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("fs");
    // Special folders are cached across calls. Clearing here and in TearDown keeps paths computed
    // from another test's environment or folder out of this test.
    GFileSystem::ClearSpecialFolderCache();
  }
  void TearDown() override {
    GFileSystem::ClearSpecialFolderCache();  // it may hold this test's folders
    PFileManager::ClearInjectionsForTesting();
    // Puts back the real clock after tests that install FakeClock.
    GStopwatch::SetClockForTesting(nullptr);
    ClearFileTypeRegistry();  // types met by GetFileType
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  GPathName P(const std::string& name) const { return GPathName(U(Path(name))); }

  // ASSERT_* in a void helper only returns from the helper, so a failed fopen is reported but the
  // test goes on.
  void MakeFile(const std::string& name, const std::string& contents = "") {
    FILE* f = fopen(Path(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
  }
  void MakeFolder(const std::string& name) { ASSERT_EQ(mkdir(Path(name).c_str(), 0777), 0); }
  void MakeLink(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0);
  }
  // Answers "<missing>" when the file cannot be opened, which keeps a missing file apart from an
  // empty one.
  std::string Contents(const std::string& name) {
    std::string data;
    FILE* f = fopen(Path(name).c_str(), "r");
    if (f == nullptr)
      return "<missing>";
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
      data.append(chunk, n);
    fclose(f);
    return data;
  }
  // lstat does not follow links, so a link to a missing target still counts as existing.
  bool Exists(const std::string& name) {
    struct stat st;
    return lstat(Path(name).c_str(), &st) == 0;
  }
  // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file type. For a
  // link, lstat reports the link itself.
  mode_t ModeOf(const std::string& name) {
    struct stat st;
    EXPECT_EQ(lstat(Path(name).c_str(), &st), 0) << name;
    return st.st_mode & 07777;
  }

  std::string dir_;
  test::ScopedEnv env_;
};

// Queries.

TEST_F(GFileSystemTest, ClassifiesItemsThroughLinks) {
  MakeFile("file");
  MakeFolder("folder");
  MakeFile("folder/inner");
  MakeLink(Path("file"), "linkToFile");
  MakeLink("folder", "linkToFolder");
  MakeLink(Path("gone"), "broken");
  MakeLink("broken", "linkToBroken");
  // A broken link, and a link to one, still count as files and as links. A path that only passes
  // through a link, such as linkToFolder/inner, is a file but not a link.
  struct Case {
    const char* name;
    bool isFile;
    bool isFolder;
    bool isAlias;
  } cases[] = {
      {"file", true, false, false},
      {"folder", false, true, false},
      {"linkToFile", true, false, true},
      {"linkToFolder", false, true, true},
      {"broken", true, false, true},
      {"linkToBroken", true, false, true},
      {"missing", false, false, false},
      {"linkToFolder/inner", true, false, false},
      {"missing/deeper", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GFileSystem::IsFile(P(c.name)), c.isFile);
    EXPECT_EQ(GFileSystem::IsFolder(P(c.name)), c.isFolder);
    EXPECT_EQ(GFileSystem::IsAlias(P(c.name)), c.isAlias);
  }
  // A path through a file is no file; other questions about it fail.
  EXPECT_FALSE(GFileSystem::IsFile(P("file/inside")));
  // CodeOf runs the call and answers the code of what it throws, or 0 when nothing is thrown.
  EXPECT_EQ(CodeOf([&] { GFileSystem::IsAlias(P("file/inside")); }), 40044);
}

TEST_F(GFileSystemTest, ResolvesLinkChainsToCanonicalPaths) {
  MakeFolder("folder");
  MakeFile("folder/file");
  MakeLink("folder/file", "first");
  MakeLink(Path("first"), "second");
  MakeLink("missing", "broken");
  // The links mix forms: "first" is relative, "second" names first by absolute path, and "broken"
  // names nothing. Every chain that resolves ends at folder/file.
  struct Case {
    const char* name;
    int status;
    const char* target;  // relative to the folder; null: cleared
    bool wasAlias;
  } cases[] = {
      {"second", kNoErr, "folder/file", true},
      {"folder/file", kNoErr, "folder/file", false},
      {"folder/../first", kNoErr, "folder/file", true},
      {"broken", kFnfErr, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target and flag start at values the call must overwrite; the flag starts opposite to the
    // expected answer, so each expectation proves a write.
    GPathName target("/unchanged");
    bool wasAlias = !c.wasAlias;
    EXPECT_EQ(GFileSystem::ResolveAlias(P(c.name), target, &wasAlias), c.status);
    // A broken link answers kFnfErr and clears the target to an empty path.
    EXPECT_EQ(Text(target), c.target != nullptr ? Path(c.target) : "");
    EXPECT_EQ(wasAlias, c.wasAlias);
  }
  // A missing item leaves the target alone and is no link.
  GPathName target("/unchanged");
  bool wasAlias = true;
  EXPECT_EQ(GFileSystem::ResolveAlias(P("nothing"), target, &wasAlias), kFnfErr);
  EXPECT_EQ(Text(target), "/unchanged");
  EXPECT_FALSE(wasAlias);
  // Without the flag argument, the same broken link throws 40010 instead of returning a status.
  EXPECT_EQ(CodeOf([&] { GFileSystem::ResolveAlias(P("broken"), target); }), 40010);
}

TEST_F(GFileSystemTest, TellsInvisibleItemsByTheirLeadingDot) {
  MakeFile("visible");
  EXPECT_TRUE(GFileSystem::IsInvisible(P(".hidden")));  // not even looked up
  EXPECT_FALSE(GFileSystem::IsInvisible(P("visible")));
  // A name without a leading dot is looked up, so a missing one throws.
  EXPECT_EQ(CodeOf([&] { GFileSystem::IsInvisible(P("missing")); }), 40010);
}

TEST_F(GFileSystemTest, RecognisesPackages) {
  MakeFolder("A.app");
  MakeFolder("B.APP");
  MakeFolder("C.APP");
  MakeFolder("C.APP/Contents");
  MakeFile("C.APP/Contents/PkgInfo");
  MakeFolder("D.pkg");
  MakeFile("e.app");
  MakeLink("A.app", "F.bundle");
  struct Case {
    const char* name;
    bool isPackage;
  } cases[] = {{"A.app", true}, {"B.APP", false}, {"C.APP", true},
               {"D.pkg", true}, {"e.app", false}, {"F.bundle", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GFileSystem::IsPackage(P(c.name)), c.isPackage);
  }
}

TEST_F(GFileSystemTest, ThrowsNotFoundForQuestionsAboutMissingItems) {
  const GPathName missing = P("missing");
  GDateTime date;
  // Each query sits in a lambda so CodeOf can catch what it throws; SCOPED_TRACE(i) names the
  // failing entry.
  const std::vector<std::function<void()>> queries = {
      [&] { GFileSystem::GetLockState(missing); },
      [&] { GFileSystem::GetTargetLockState(missing); },
      [&] { GFileSystem::GetModificationDate(missing, date); },
      [&] { GFileSystem::GetCreationDate(missing, date); },
      [&] { GFileSystem::IsBusy(missing); },
      [&] { GFileSystem::GetPOSIXMode(missing); },
      [&] { GFileSystem::IsPackage(missing); },
  };
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CodeOf(queries[i]), 40010);
  }
  // The failure names the path.
  try {
    GFileSystem::GetLockState(missing);
    ADD_FAILURE() << "no exception";
  } catch (const GException& e) {
    // The full message text must contain the absolute path that was asked about.
    EXPECT_NE(Utf8(e.GetFullMessageText()).find(Path("missing")), std::string::npos)
        << Utf8(e.GetFullMessageText());
  }
}

TEST_F(GFileSystemTest, FindsItemsThisProcessHoldsOpen) {
  MakeFile("file");
  MakeLink("file", "link");
  // An ordinary file made by the test is reported kWritable.
  EXPECT_EQ(GFileSystem::GetLockState(P("file")), GFileSystem::kWritable);
  EXPECT_FALSE(GFileSystem::IsBusy(P("file")));
  int fd = open(Path("file").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The file counts as busy only while this process holds a descriptor on it.
  EXPECT_TRUE(GFileSystem::IsBusy(P("file")));
  EXPECT_FALSE(GFileSystem::IsBusy(P("link")));  // the link itself is not open
  close(fd);
  EXPECT_FALSE(GFileSystem::IsBusy(P("file")));
}

TEST_F(GFileSystemTest, ReadsAndWritesDatesAsLocalWallClockFields) {
  // A fixed zone rule keeps the local wall-clock fields the same on any machine.
  test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  MakeFile("source");
  MakeFile("copy");
  const int64_t summer = 1623751200;  // 2021-06-15 10:00:00 UTC, 12:00 in CEST
  ASSERT_EQ(PFileManager::SetModificationTime(Path("source").c_str(), summer, 0), kNoErr);
  GDateTime date;
  GFileSystem::GetModificationDate(P("source"), date);
  EXPECT_EQ(date.GetYear(), 2021);
  EXPECT_EQ(date.GetMonth(), 6);
  EXPECT_EQ(date.GetDay(), 15);
  EXPECT_EQ(date.GetHour(), 12);
  EXPECT_EQ(date.GetMinute(), 0);

  // Writing the read-back fields as local time must give the original second count again.
  GFileSystem::SetModificationDate(P("copy"), date);
  PFileInfo info;
  ASSERT_EQ(PFileManager::GetInfo(Path("copy").c_str(), true, &info), kNoErr);
  EXPECT_EQ(info.modificationSeconds, summer);

  // Creation dates read back but are never written.
  GDateTime created;
  GFileSystem::GetCreationDate(P("copy"), created);
  GFileSystem::SetCreationDate(P("copy"), date);
  GDateTime after;
  GFileSystem::GetCreationDate(P("copy"), after);
  EXPECT_EQ(GDateTime::Compare(created, after), 0);
}

TEST_F(GFileSystemTest, TakesFileTypesFromTheExtension) {
  MakeFile("notes.txt");
  // The type comes from the extension alone; the second file does not even exist.
  EXPECT_TRUE(GFileSystem::GetFileType(P("notes.txt")).GetExtension() == GString("txt"));
  EXPECT_TRUE(GFileSystem::GetFileType(P("missing.qzx")).GetExtension() == GString("qzx"));
}

// Creation.

TEST_F(GFileSystemTest, CreatesFoldersWithTheirParentsAsTheUmaskAllows) {
  // With umask 027 new folders get 0777 & ~027 = 0750, and every missing level of a/b/c is made
  // with that mode.
  ScopedUmask mask(027);
  GPathName path = P("a/b/c");
  EXPECT_TRUE(GFileSystem::CreateFolder(path));
  for (const char* name : {"a", "a/b", "a/b/c"})
    EXPECT_EQ(ModeOf(name), 0750u) << name;
  // An existing folder, and the root, answer false rather than throwing.
  EXPECT_FALSE(GFileSystem::CreateFolder(path));
  GPathName root("/");
  EXPECT_FALSE(GFileSystem::CreateFolder(root));

  MakeFile("a/b/file");
  GPathName onFile = P("a/b/file");
  // A file where the folder, or one of its parents, should be throws 40015.
  EXPECT_EQ(CodeOf([&] { GFileSystem::CreateFolder(onFile); }), 40015);
  GPathName belowFile = P("a/b/file/x");
  EXPECT_EQ(CodeOf([&] { GFileSystem::CreateFolder(belowFile); }), 40015);

  // A link to a folder serves as a parent.
  MakeLink("a/b", "shortcut");
  GPathName viaLink = P("shortcut/d");
  EXPECT_TRUE(GFileSystem::CreateFolder(viaLink));
  EXPECT_TRUE(Exists("a/b/d"));
}

TEST_F(GFileSystemTest, CreatesFilesWithoutTouchingExistingItems) {
  // With umask 022 the file gets 0666 & ~022 = 0644 and its new parent folder gets 0755.
  ScopedUmask mask(022);
  GPathName fresh = P("new/file");
  EXPECT_TRUE(GFileSystem::CreateFile(fresh));
  EXPECT_EQ(ModeOf("new/file"), 0644u);
  EXPECT_EQ(ModeOf("new"), 0755u);

  MakeFile("private", "kept");
  ASSERT_EQ(chmod(Path("private").c_str(), 0700), 0);
  MakeFolder("folder");
  ASSERT_EQ(chmod(Path("folder").c_str(), 0700), 0);
  MakeLink(Path("target"), "planted");
  for (const char* name : {"private", "folder", "planted"}) {
    SCOPED_TRACE(name);
    GPathName existing = P(name);
    // Each existing item, including a link to a missing target, answers false and is left as it
    // was.
    EXPECT_FALSE(GFileSystem::CreateFile(existing));
  }
  EXPECT_EQ(ModeOf("private"), 0700u);
  EXPECT_EQ(Contents("private"), "kept");
  EXPECT_EQ(ModeOf("folder"), 0700u);
  EXPECT_FALSE(Exists("target"));  // nothing created through the link
}

// Deletion.

TEST_F(GFileSystemTest, DeletesFilesAndFoldersByKind) {
  MakeFile("file");
  MakeFolder("empty");
  MakeFolder("full");
  MakeFile("full/x");
  MakeLink("full", "linkToFolder");
  MakeLink("full/x", "linkToFile");

  GPathName missing = P("missing");
  // A missing item answers false for both calls instead of throwing.
  EXPECT_FALSE(GFileSystem::DeleteFile(missing));
  EXPECT_FALSE(GFileSystem::DeleteFolder(missing));
  GPathName folder = P("empty");
  // Each call rejects the other kind with its own code, and a non-empty folder throws 40014.
  EXPECT_EQ(CodeOf([&] { GFileSystem::DeleteFile(folder); }), 40032);
  GPathName file = P("file");
  EXPECT_EQ(CodeOf([&] { GFileSystem::DeleteFolder(file); }), 40044);
  GPathName full = P("full");
  EXPECT_EQ(CodeOf([&] { GFileSystem::DeleteFolder(full); }), 40014);

  EXPECT_TRUE(GFileSystem::DeleteFile(file));
  EXPECT_FALSE(Exists("file"));
  GPathName linkToFile = P("linkToFile");
  // Deleting a link removes only the link: full/x survives both link deletions.
  EXPECT_TRUE(GFileSystem::DeleteFile(linkToFile));
  EXPECT_TRUE(Exists("full/x"));
  GPathName linkToFolder = P("linkToFolder");
  EXPECT_TRUE(GFileSystem::DeleteFolder(linkToFolder));
  EXPECT_FALSE(Exists("linkToFolder"));
  EXPECT_TRUE(Exists("full/x"));
  EXPECT_TRUE(GFileSystem::DeleteFolder(folder));
  EXPECT_FALSE(Exists("empty"));
}

TEST_F(GFileSystemTest, RetriesTheDeletionOfABusyItem) {
  MakeFile("file");
  // The first three removals fail with EBUSY; DeleteFile retries and the fourth attempt succeeds.
  PFileManager::InjectErrorForTesting(PFileCall::kRemove, EBUSY, 3);
  GPathName path = P("file");
  EXPECT_TRUE(GFileSystem::DeleteFile(path));
  EXPECT_FALSE(Exists("file"));
}

// Each reading advances the clock 0.4 seconds, so a stopwatch using it runs out after a few
// readings with no real waiting.
double gFakeNow = 0.0;
double FakeClock() {
  return gFakeNow += 0.4;
}

TEST_F(GFileSystemTest, GivesUpOnAnItemThatStaysBusy) {
  MakeFile("file", "data");
  GStopwatch::SetClockForTesting(&FakeClock);
  // 1000 armed failures outlast the retry time, so DeleteFile gives up with 40014 and the file
  // keeps its data.
  PFileManager::InjectErrorForTesting(PFileCall::kRemove, EBUSY, 1000);
  GPathName path = P("file");
  EXPECT_EQ(CodeOf([&] { GFileSystem::DeleteFile(path); }), 40014);
  // Drops the armed failures that were never used before the check.
  PFileManager::ClearInjectionsForTesting();
  EXPECT_EQ(Contents("file"), "data");
}

// A locked item is unlocked to be deleted, and locked again when the
// deletion fails.
TEST_F(GFileSystemTest, UnlocksALockedItemToDeleteItAndRelocksItOnFailure) {
  MakeFile("file");
  MakeFolder("folder");
  struct Case {
    const char* name;
    // Both calls take the path by non-const reference, which is why each case passes a named
    // GPathName.
    bool (*remove)(GPathName&);
  } cases[] = {{"file", GFileSystem::DeleteFile}, {"folder", GFileSystem::DeleteFolder}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GPathName path = P(c.name);
    // Locking can fail for lack of privilege or file-system support, and the test is then skipped.
    // GTEST_SKIP leaves the whole test, not just this case.
    if (CodeOf([&] { GFileSystem::SetLocked(path, true); }) != 0)
      GTEST_SKIP() << "the immutable attribute needs root and a file system that keeps it";
    // One refused removal throws 40064 and must leave the item locked again. The next removal,
    // with nothing injected, succeeds.
    PFileManager::InjectErrorForTesting(PFileCall::kRemove, EACCES);
    EXPECT_EQ(CodeOf([&] { c.remove(path); }), 40064);
    EXPECT_EQ(GFileSystem::GetLockState(path), GFileSystem::kItemLocked);
    EXPECT_TRUE(c.remove(path));
    EXPECT_FALSE(Exists(c.name));
  }
}

TEST_F(GFileSystemTest, RemovesNamesTooLongForOnePathThroughTheirFolders) {
  // A chain of folders whose full path exceeds what one system call takes.
  const std::string piece(200, 'd');
  std::string relative;
  // 25 folders of 200 characters make a path of over 5000 characters, beyond the 4096 that one
  // Linux path argument takes. So the chain is built one level at a time through descriptors with
  // mkdirat and openat.
  int folder = open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::vector<int> folders{folder};
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(mkdirat(folders.back(), piece.c_str(), 0777), 0);
    int next = openat(folders.back(), piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    folders.push_back(next);
    relative += piece + "/";
  }
  int fd = openat(folders.back(), "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  close(fd);

  GPathName second;
  // The removal succeeds even though the full path is too long for one system call, and the second
  // path receives the leaf's full path.
  EXPECT_TRUE(GFileSystem::UnlinkOrTrash(P(relative + "leaf"), second));
  EXPECT_EQ(Text(second), Path(relative + "leaf"));
  struct stat st;
  // Checked through the deepest folder's descriptor, because the full path cannot be passed.
  EXPECT_NE(fstatat(folders.back(), "leaf", &st, AT_SYMLINK_NOFOLLOW), 0);

  // Walks back from the deepest folder, closing each descriptor and removing that folder through
  // its parent's descriptor. folders[0] is the test folder itself and is only closed.
  for (size_t i = folders.size() - 1; i > 0; --i) {
    close(folders[i]);
    unlinkat(folders[i - 1], piece.c_str(), AT_REMOVEDIR);
  }
  close(folders[0]);
}

// Renaming and copying.

TEST_F(GFileSystemTest, RenamesFilesInTheirFolderWithoutReplacing) {
  MakeFile("x.txt", "x");
  MakeFile("z.txt", "z");
  MakeFolder("folder");

  GPathName path = P("x.txt");
  // Rename updates the path in place to the new name.
  GFileSystem::Rename(path, GString("y.txt"), nullptr, false);
  EXPECT_EQ(Text(path), Path("y.txt"));
  EXPECT_EQ(Contents("y.txt"), "x");
  EXPECT_FALSE(Exists("x.txt"));

  // An existing name is not replaced: the call throws 40015, and the path, y.txt and z.txt all
  // stay as they were.
  EXPECT_EQ(CodeOf([&] { GFileSystem::Rename(path, GString("z.txt"), nullptr, false); }), 40015);
  EXPECT_EQ(Text(path), Path("y.txt"));
  EXPECT_EQ(Contents("y.txt"), "x");
  EXPECT_EQ(Contents("z.txt"), "z");

  // Only the new leaf counts: the file stays in its folder.
  GFileSystem::Rename(path, GString("../up.txt"), nullptr, false);
  // "../up.txt" ends as up.txt next to y.txt, not in the parent folder.
  EXPECT_EQ(Text(path), Path("up.txt"));
  EXPECT_EQ(Contents("up.txt"), "x");

  GPathName folder = P("folder");
  // Renaming a folder this way throws 40010 and leaves the folder in place.
  EXPECT_EQ(CodeOf([&] { GFileSystem::Rename(folder, GString("other"), nullptr, false); }), 40010);
  EXPECT_TRUE(Exists("folder"));
}

TEST_F(GFileSystemTest, CopiesDataModificationDateAndMode) {
  std::string data;
  // 300000 bytes in a 23-byte cycle, so a lost, repeated or shifted block changes the contents.
  for (int i = 0; i < 300000; ++i)
    data += static_cast<char>('a' + i % 23);
  MakeFile("source.bin", data);
  ASSERT_EQ(chmod(Path("source.bin").c_str(), 0640), 0);
  ASSERT_EQ(PFileManager::SetModificationTime(Path("source.bin").c_str(), 1500000000, 0), kNoErr);
  MakeFolder("dest");

  GPathName copied;
  // The fourth argument, false here, forbids replacing an existing destination.
  GFileSystem::CopyFile(P("source.bin"), P("dest"), copied, false, false);
  EXPECT_EQ(Text(copied), Path("dest/source.bin"));
  // EXPECT_TRUE with == keeps gtest from printing two 300000-byte strings on failure.
  EXPECT_TRUE(Contents("dest/source.bin") == data);
  // Mode and modification time are copied along with the data.
  EXPECT_EQ(ModeOf("dest/source.bin"), 0640u);
  PFileInfo info;
  ASSERT_EQ(PFileManager::GetInfo(Path("dest/source.bin").c_str(), true, &info), kNoErr);
  EXPECT_EQ(info.modificationSeconds, 1500000000);

  // An existing destination stays as it is without overwrite.
  MakeFile("dest/source.bin", "older");
  EXPECT_EQ(
      CodeOf([&] { GFileSystem::CopyFile(P("source.bin"), P("dest"), copied, false, false); }),
      40015);
  EXPECT_EQ(Contents("dest/source.bin"), "older");
  GFileSystem::CopyFile(P("source.bin"), P("dest"), copied, true, false);
  EXPECT_TRUE(Contents("dest/source.bin") == data);
}

TEST_F(GFileSystemTest, RefusesToCopyAFileOntoItself) {
  MakeFile("file", "precious");
  MakeFolder("other");
  ASSERT_EQ(link(Path("file").c_str(), Path("other/file").c_str()), 0);
  MakeFolder("viaLink");
  MakeLink(Path("file"), "viaLink/file");
  GPathName copied;
  // The same file is reached three ways: its own folder (empty name), a hard link in other, and a
  // symbolic link in viaLink. Each copy is refused with 40015 even with overwrite on, and the
  // source keeps its bytes.
  for (const char* folder : {"", "other", "viaLink"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(CodeOf([&] { GFileSystem::CopyFile(P("file"), P(folder), copied, true, false); }),
              40015);
    EXPECT_EQ(Contents("file"), "precious");
  }
}

TEST_F(GFileSystemTest, RemovesADestinationItCreatedWhenTheCopyFails) {
  MakeFile("source", "data");
  MakeFolder("dest");
  PFileManager::InjectErrorForTesting(PFileCall::kWrite, EIO);
  GPathName copied;
  // The write failure throws 40003; the half-made destination is removed and the source is
  // untouched.
  EXPECT_EQ(CodeOf([&] { GFileSystem::CopyFile(P("source"), P("dest"), copied, false, false); }),
            40003);
  EXPECT_FALSE(Exists("dest/source"));
  EXPECT_EQ(Contents("source"), "data");
}

// Permissions.

TEST_F(GFileSystemTest, SetsPermissionBitsOfTheChosenClasses) {
  // Traced from the cases, classes is a bit set: 1 changes the owner digit, 2 the group digit and
  // 4 the others digit. So 0755 with 2 and read only gives 0745, and 0600 with 7 and read and
  // write gives 0666.
  struct Case {
    mode_t before;
    int classes;
    bool read, write, execute;
    mode_t after;
  } cases[] = {
      {0755, 2, true, false, false, 0745},
      {0600, 7, true, true, false, 0666},
      {04755, 1, true, true, false, 04655},  // bits beyond the classes stay
      {0640, 4, false, false, false, 0640},
  };
  MakeFile("file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    ASSERT_EQ(chmod(Path("file").c_str(), c.before), 0);
    GFileSystem::SetPermissions(P("file"), c.classes, c.read, c.write, c.execute);
    EXPECT_EQ(ModeOf("file"), c.after);
  }
  // Matching bits are not written again.
  PFileManager::InjectErrorForTesting(PFileCall::kChangeMode, EACCES);
  // Others of 0640 already have no bits, so no mode change is attempted and the injected chmod
  // failure never fires: code 0.
  EXPECT_EQ(CodeOf([&] { GFileSystem::SetPermissions(P("file"), 4, false, false, false); }), 0);
}

TEST_F(GFileSystemTest, SetsPOSIXModeIncludingSetIdAndStickyBits) {
  MakeFile("file");
  ASSERT_EQ(chmod(Path("file").c_str(), 04755), 0);
  // SetPOSIXMode replaces all twelve bits: it clears the setuid bit of 04755 here and sets setgid
  // below.
  GFileSystem::SetPOSIXMode(P("file"), 0644);
  EXPECT_EQ(ModeOf("file"), 0644u);
  GFileSystem::SetPOSIXMode(P("file"), 02750);
  EXPECT_EQ(ModeOf("file"), 02750u);
  // GetPOSIXMode also reports the file type bits.
  EXPECT_EQ(GFileSystem::GetPOSIXMode(P("file")), S_IFREG | 02750);

  // Never through a link.
  MakeLink("file", "link");
  // The call throws when the path is a link, and the target's mode is unchanged.
  EXPECT_NE(CodeOf([&] { GFileSystem::SetPOSIXMode(P("link"), 0777); }), 0);
  EXPECT_EQ(ModeOf("file"), 02750u);
}

TEST_F(GFileSystemTest, ChangesTargetsOnlyThroughLinksOfTrustedOwners) {
  MakeFile("file");
  ASSERT_EQ(chmod(Path("file").c_str(), 0600), 0);
  MakeLink("file", "mine");
  // Through a link the test owns, group read is added to the target, so 0600 becomes 0640.
  GFileSystem::SetTargetPermissions(P("mine"), 2, true, false, false);
  EXPECT_EQ(ModeOf("file"), 0640u);

  // Giving a link another owner with lchown needs root.
  if (geteuid() != 0)
    GTEST_SKIP() << "planting another user's link needs root";
  MakeLink("file", "planted");
  ASSERT_EQ(lchown(Path("planted").c_str(), 4242, 4242), 0);
  MakeLink("planted", "chain");
  // A link owned by another user is refused with 40020, both when named directly and when reached
  // through chain. The target's mode stays 0640.
  EXPECT_EQ(CodeOf([&] { GFileSystem::SetTargetPermissions(P("planted"), 7, true, true, true); }),
            40020);
  EXPECT_EQ(CodeOf([&] { GFileSystem::SetTargetPermissions(P("chain"), 7, true, true, true); }),
            40020);
  EXPECT_EQ(ModeOf("file"), 0640u);
}

// The owner goes before the mode, and a refused change of owner is reported
// with the mode left alone.
TEST_F(GFileSystemTest, CopiesOwnerAndModeAndReportsARefusedOwnerChange) {
  if (geteuid() != 0)
    GTEST_SKIP() << "giving a file another owner needs root";
  MakeFile("source");
  MakeFile("dest");
  ASSERT_EQ(chown(Path("source").c_str(), 4242, 4343), 0);
  ASSERT_EQ(chmod(Path("source").c_str(), 0640), 0);
  ASSERT_EQ(chmod(Path("dest").c_str(), 0600), 0);
  // With the owner change refused, 40020 is thrown and dest keeps mode 0600, as the owner step
  // runs first.
  PFileManager::InjectErrorForTesting(PFileCall::kChangeOwner, EPERM);
  EXPECT_EQ(CodeOf([&] { GFileSystem::CopyPermissions(P("source"), P("dest")); }), 40020);
  EXPECT_EQ(ModeOf("dest"), 0600u);

  // Without the injection, owner, group and mode all follow the source.
  GFileSystem::CopyPermissions(P("source"), P("dest"));
  struct stat st;
  ASSERT_EQ(lstat(Path("dest").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Unique names.

TEST_F(GFileSystemTest, CreatesUniqueNamesAtomicallyAcrossThreads) {
  // The template has seven X characters, and the checks below show each one replaced by a digit.
  const GPathName templatePath = P("Cvn_SystemInfo_XXXXXXX");
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::vector<std::string>> made(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        try {
          GPathName out;
          // Kind 1 creates an empty file, as the Contents check below confirms; kind 2, in the
          // next test, creates a folder.
          GFileSystem::CreateUniqueName(templatePath, 1, out);
          made[t].push_back(Text(out));
        } catch (...) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<std::string> names;
  for (const auto& list : made)
    names.insert(list.begin(), list.end());
  // 4 × 25 = 100 calls must give 100 distinct names, so no two threads received the same one.
  EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kEach));
  for (const std::string& name : names) {
    const std::string leaf = name.substr(name.rfind('/') + 1);
    // 15 characters of prefix plus 7 digits make 22.
    ASSERT_EQ(leaf.size(), 22u) << leaf;
    EXPECT_EQ(leaf.substr(0, 15), "Cvn_SystemInfo_");
    EXPECT_EQ(leaf.find_first_not_of("0123456789", 15), std::string::npos) << leaf;
    EXPECT_EQ(Contents(leaf), "");
  }
}

TEST_F(GFileSystemTest, ReportsWhenEveryUniqueNameIsTaken) {
  // With one X there are ten names, n0.tmp to n9.tmp, and nine of them are taken first.
  for (int i = 0; i < 9; ++i)
    MakeFile("n" + std::to_string(i) + ".tmp");
  GPathName out;
  GFileSystem::CreateUniqueName(P("nX.tmp"), 2, out);  // the one free name, as a folder
  EXPECT_EQ(Text(out), Path("n9.tmp"));
  struct stat st;
  ASSERT_EQ(stat(Path("n9.tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Once n9.tmp exists too, every name is taken and the call throws 40063.
  EXPECT_EQ(CodeOf([&] { GFileSystem::CreateUniqueName(P("nX.tmp"), 1, out); }), 40063);
}

TEST_F(GFileSystemTest, DeleteNoThrowAnswersFalseForFailures) {
  MakeFile("file");
  MakeFolder("folder");
  EXPECT_TRUE(GFileSystem::DeleteNoThrow(P("file")));
  EXPECT_FALSE(Exists("file"));
  // A folder and a relative path both answer false without throwing.
  EXPECT_FALSE(GFileSystem::DeleteNoThrow(P("folder")));
  EXPECT_FALSE(GFileSystem::DeleteNoThrow(GPathName("relative")));
}

// Special folders.

TEST_F(GFileSystemTest, ResolvesFoldersFromTheXDGVariables) {
  const std::string config = dir_ + "/config";
  env_.Set("XDG_CONFIG_HOME", config);
  env_.Set("XDG_CONFIG_DIRS", dir_ + "/local:/elsewhere");
  // Id -4 follows XDG_CONFIG_HOME and creates the folder with mode 0700 when it is missing. Id -3
  // takes the first entry of XDG_CONFIG_DIRS and never creates it.
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(-4)), config);
  EXPECT_EQ(ModeOf("config"), 0700u);  // created when missing
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(-3)), dir_ + "/local");
  EXPECT_FALSE(Exists("local"));  // never created
  // Ids 35 and 33 are one fixed subfolder under each of those two folders.
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(35)), config + "/Corvane Prefs Folder");
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(33)), dir_ + "/local/Corvane Prefs Folder");
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(-2)), "/tmp");
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(-1)), "/usr");
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(-7)), "/usr");

  const std::string data = dir_ + "/data/deeper";
  env_.Set("XDG_DATA_HOME", data);
  GPathName support;
  // The application support folder follows XDG_DATA_HOME and is created with mode 0700, two levels
  // deep here.
  GetLocalApplicationSupportFolder(support);
  EXPECT_EQ(Text(support), data);
  EXPECT_EQ(ModeOf("data/deeper"), 0700u);
}

TEST_F(GFileSystemTest, FallsBackToTheHomeFolderForUnsetOrRelativeVariables) {
  const std::string home = dir_ + "/home";
  env_.Set("HOME", home);
  env_.Unset("XDG_CONFIG_HOME");
  // A relative XDG_DATA_HOME is ignored like an unset one, so HOME decides both user folders. With
  // XDG_CONFIG_DIRS unset, the local preferences folder is /etc/xdg.
  env_.Set("XDG_DATA_HOME", "relative/data");
  env_.Unset("XDG_CONFIG_DIRS");
  GPathName folder;
  GetUserPreferencesFolder(folder);
  EXPECT_EQ(Text(folder), home + "/.config");
  GetLocalApplicationSupportFolder(folder);
  EXPECT_EQ(Text(folder), home + "/.local/share");
  EXPECT_EQ(ModeOf("home/.local/share"), 0700u);
  GetLocalPreferencesFolder(folder);
  EXPECT_EQ(Text(folder), "/etc/xdg");
}

TEST_F(GFileSystemTest, LocatesTheProgramThroughProcSelfExe) {
  char buffer[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  const std::string executable(buffer, static_cast<size_t>(n));
  const std::string folder = executable.substr(0, executable.rfind('/'));
  GPathName path;
  GetProcessExecutablePath(path);
  EXPECT_EQ(Text(path), executable);
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(-6)), executable);
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(-5)), executable);  // not in a bundle
  // Id 11 is Resources beside the executable, and ids 7, 21, 22 and 23 are fixed subfolders of it.
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(11)), folder + "/Resources");
  const struct {
    int id;
    const char* name;
  } below[] = {{7, "CMap"}, {21, "FontMetrics"}, {22, "lng"}, {23, "ICC"}};
  for (const auto& b : below) {
    EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(b.id)), folder + "/Resources/" + b.name);
  }
  GetDebugFolder(path);
  EXPECT_EQ(Text(path), "/tmp/CorvaneDebug");
}

TEST_F(GFileSystemTest, PointsTheApplicationPathAtAnInstallTreeForTesting) {
  const std::string bundle = dir_ + "/Apps/FullNorvik Watchdog.app";
  // Caches id -5 first, so the override below must also replace a cached value.
  GFileSystem::GetSpecialFolder(-5);  // cached before the override
  GFileSystem::SetApplicationPathForTesting(GPathName(bundle.c_str()));
  GPathName path;
  GetApplicationPath(path);
  EXPECT_EQ(Text(path), bundle);
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(-5)), bundle);
  // An empty path removes the override, and id -5 answers the executable again.
  GFileSystem::SetApplicationPathForTesting(GPathName());
  GPathName executable;
  GetProcessExecutablePath(executable);
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(-5)), Text(executable));
}

TEST_F(GFileSystemTest, RecognisesApplicationBundleExecutables) {
  // Only a bundle ending in lowercase .app matches, and only with an executable directly in its
  // own Contents/MacOS folder, whatever that file's name.
  const struct {
    const char* bundle;
    const char* executable;
    bool matches;
  } cases[] = {
      {"/x/FullNorvik_Service.app", "/x/FullNorvik_Service.app/Contents/MacOS/FullNorvik_Service",
       true},
      {"/x/A.app", "/x/A.app/Contents/MacOS/Other", true},
      {"/x/A", "/x/A/Contents/MacOS/A", false},
      {"/x/A.APP", "/x/A.APP/Contents/MacOS/A", false},
      {"/x/A.app", "/x/A.app/Contents/A", false},
      {"/x/A.app", "/y/A.app/Contents/MacOS/A", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    EXPECT_EQ(BundleExecutableMatches(GPathName(c.bundle), GPathName(c.executable)), c.matches);
  }
}

TEST_F(GFileSystemTest, CachesEveryIdAndHandsOutCopies) {
  // Unknown ids answer an empty path, both on the first call and again from the cache.
  for (int id : {0, 5, 12, 99, -8}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(GFileSystem::GetSpecialFolder(id).IsEmpty());
    EXPECT_TRUE(GFileSystem::GetSpecialFolder(id).IsEmpty());
  }
  const std::string first = dir_ + "/first";
  env_.Set("XDG_CONFIG_HOME", first);
  GPathName folder = GFileSystem::GetSpecialFolder(-4);
  // Changing the returned path leaves the cached one as it was.
  folder.AppendText(GString("changed"));
  env_.Set("XDG_CONFIG_HOME", dir_ + "/second");
  // The new environment value is not seen until ClearSpecialFolderCache.
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(-4)), first);
  GFileSystem::ClearSpecialFolderCache();
  EXPECT_EQ(Text(GFileSystem::GetSpecialFolder(-4)), dir_ + "/second");
}

TEST_F(GFileSystemTest, ServesTheCacheToManyThreads) {
  const std::string config = dir_ + "/config";
  env_.Set("XDG_CONFIG_HOME", config);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Eight threads alternate between ids 35 and 22 against a cleared cache, so several
        // threads may fill it at once. Each answer must end with the expected subfolder.
        const int id = (t + i) % 2 == 0 ? 35 : 22;
        const std::string text = Text(GFileSystem::GetSpecialFolder(id));
        const std::string tail = id == 35 ? "/Corvane Prefs Folder" : "/Resources/lng";
        if (text.size() < tail.size() ||
            text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
