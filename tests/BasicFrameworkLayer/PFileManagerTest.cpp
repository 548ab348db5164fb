// Tests of the file-system call layer: retries, descriptors, partial
// transfers, links and the injected failures.
#include "PFileManager.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ConvertOSErr.h"
#include "TestEnvironment.h"

namespace {

// Gives each test a fresh temporary folder. TearDown clears injected failures, so a count one test
// left unused cannot fire in the next test.
class PFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("pfm"); }
  void TearDown() override { PFileManager::ClearInjectionsForTesting(); }

  // Names may include a subfolder, such as d/x.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Creates a file with the given contents through the plain C library.
  void MakeFile(const std::string& name, const std::string& contents = "") {
    FILE* f = fopen(Path(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
  }

  // Reads through the layer's own Open and Read, with one Read of at most 4096 bytes. EXPECT is
  // used instead of ASSERT, so the helper still returns whatever was read.
  std::string ReadAll(const std::string& name) {
    int fd = -1;
    EXPECT_EQ(PFileManager::Open(Path(name).c_str(), O_RDONLY, 0, &fd), kNoErr);
    std::string data(4096, '\0');
    size_t done = 0;
    EXPECT_EQ(PFileManager::Read(fd, data.data(), data.size(), &done), kNoErr);
    PFileManager::Close(fd);
    // Trims the buffer to the byte count that Read reported.
    data.resize(done);
    return data;
  }

  std::string dir_;
};

// Each real errno maps to the layer's own code: ENOENT to kFnfErr (saved for LastErrno), a file
// used as a folder to kErrFSNotAFolder, an existing name to kDupFNErr, a 5000-byte name to
// kErrFSNameTooLong, and a folder that still has content to kFBsyErr.
TEST_F(PFileManagerTest, ReportsRealFailuresAndSavesErrno) {
  PFileInfo info;
  EXPECT_EQ(PFileManager::GetInfo(Path("missing").c_str(), true, &info), kFnfErr);
  EXPECT_EQ(PFileManager::LastErrno(), ENOENT);
  MakeFile("f");
  EXPECT_EQ(PFileManager::GetInfo(Path("f/x").c_str(), true, &info), kErrFSNotAFolder);
  EXPECT_EQ(PFileManager::MakeFolder(Path("f").c_str(), 0777), kDupFNErr);
  EXPECT_EQ(PFileManager::GetInfo(std::string(5000, 'a').c_str(), true, &info), kErrFSNameTooLong);
  ASSERT_EQ(PFileManager::MakeFolder(Path("d").c_str(), 0777), kNoErr);
  MakeFile("d/x");
  EXPECT_EQ(PFileManager::RemoveFolder(Path("d").c_str()), kFBsyErr);
}

TEST_F(PFileManagerTest, RetriesInterruptedCalls) {
  MakeFile("f", "abc");
  // Open fails with EINTR three times before the real call; the layer retries, so the caller sees
  // only success.
  PFileManager::InjectErrorForTesting(PFileCall::kOpen, EINTR, 3);
  int fd = -1;
  ASSERT_EQ(PFileManager::Open(Path("f").c_str(), O_RDONLY, 0, &fd), kNoErr);
  PFileManager::InjectErrorForTesting(PFileCall::kRead, EINTR, 2);
  char data[8];
  size_t done = 0;
  EXPECT_EQ(PFileManager::Read(fd, data, sizeof data, &done), kNoErr);
  EXPECT_EQ(std::string(data, done), "abc");
  EXPECT_EQ(PFileManager::Close(fd), kNoErr);
}

TEST_F(PFileManagerTest, ChangesOwnersAndReadsVolumeFlagsThroughTheLayer) {
  MakeFile("f");
  ASSERT_EQ(symlink("f", Path("link").c_str()), 0);
  // The two EINTR failures are retried away; the single EPERM below is reported as kPermErr.
  PFileManager::InjectErrorForTesting(PFileCall::kChangeOwner, EINTR, 2);
  EXPECT_EQ(PFileManager::ChangeOwner(Path("link").c_str(), geteuid(), getegid()), kNoErr);
  PFileManager::InjectErrorForTesting(PFileCall::kChangeOwner, EPERM);
  EXPECT_EQ(PFileManager::ChangeOwner(Path("f").c_str(), geteuid(), getegid()), kPermErr);
  // Only root may give a file to another owner, so this part runs only as root.
  if (geteuid() == 0) {
    // The link itself changes, never its target.
    ASSERT_EQ(PFileManager::ChangeOwner(Path("link").c_str(), 4242, 4242), kNoErr);
    struct stat st;
    ASSERT_EQ(stat(Path("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(lstat(Path("link").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
  }

  bool readOnly = true;
  // One EINTR on the volume query is retried, and the real answer for the writable temporary
  // folder comes back.
  PFileManager::InjectErrorForTesting(PFileCall::kVolumeInfo, EINTR);
  EXPECT_EQ(PFileManager::IsReadOnlyVolume(dir_.c_str(), &readOnly), kNoErr);
  EXPECT_FALSE(readOnly);
  // EIO is not retried and comes back as kIoErr; the missing path that follows then fails for real
  // with kFnfErr.
  PFileManager::InjectErrorForTesting(PFileCall::kVolumeInfo, EIO);
  EXPECT_EQ(PFileManager::IsReadOnlyVolume(dir_.c_str(), &readOnly), kIoErr);
  EXPECT_EQ(PFileManager::IsReadOnlyVolume(Path("missing").c_str(), &readOnly), kFnfErr);
}

// With EACCES, 1, 1 the first MakeFolder goes through, the second fails with kAfpAccessDenied, and
// the third works again; the GetInfo call before them counts toward none of this.
TEST_F(PFileManagerTest, InjectsAfterSkippedCallsOnlyForTheChosenCall) {
  PFileManager::InjectErrorForTesting(PFileCall::kMakeFolder, EACCES, 1, 1);
  PFileInfo info;
  EXPECT_EQ(PFileManager::GetInfo(dir_.c_str(), true, &info), kNoErr);   // another call
  EXPECT_EQ(PFileManager::MakeFolder(Path("a").c_str(), 0777), kNoErr);  // skipped
  EXPECT_EQ(PFileManager::MakeFolder(Path("b").c_str(), 0777), kAfpAccessDenied);
  EXPECT_EQ(PFileManager::LastErrno(), EACCES);
  EXPECT_EQ(PFileManager::MakeFolder(Path("b").c_str(), 0777), kNoErr);  // used up
}

// Every descriptor carries FD_CLOEXEC, so it is not inherited across exec. A regular file must
// stay blocking, because the non-blocking open is only for FIFOs, as
// OpensFifoForReadingWithoutBlocking shows.
TEST_F(PFileManagerTest, OpensEveryDescriptorCloseOnExec) {
  MakeFile("f");
  int fd = -1;
  ASSERT_EQ(PFileManager::Open(Path("f").c_str(), O_RDWR, 0, &fd), kNoErr);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  // A regular file opened for reading is blocking as usual.
  int rfd = -1;
  ASSERT_EQ(PFileManager::Open(Path("f").c_str(), O_RDONLY, 0, &rfd), kNoErr);
  EXPECT_TRUE(fcntl(rfd, F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(fcntl(rfd, F_GETFL) & O_NONBLOCK);
  PFileManager::Close(fd);
  PFileManager::Close(rfd);
}

// Close reports the injected EIO, yet the descriptor is released all the same, so the caller must
// not close it a second time.
TEST_F(PFileManagerTest, ClosesOnceEvenWhenCloseFails) {
  MakeFile("f");
  int fd = -1;
  ASSERT_EQ(PFileManager::Open(Path("f").c_str(), O_RDONLY, 0, &fd), kNoErr);
  PFileManager::InjectErrorForTesting(PFileCall::kClose, EIO);
  EXPECT_EQ(PFileManager::Close(fd), kIoErr);
  // errno is cleared, so the EBADF checked below comes from this fcntl.
  errno = 0;
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // released all the same
  EXPECT_EQ(errno, EBADF);
}

TEST_F(PFileManagerTest, ContinuesPartialWritesAndStopsWithoutProgress) {
  int fd = -1;
  ASSERT_EQ(PFileManager::Open(Path("f").c_str(), O_WRONLY | O_CREAT, 0666, &fd), kNoErr);
  // Three writes may move at most 2 bytes each; Write loops over these short writes until all 7
  // bytes are out.
  PFileManager::LimitWritesForTesting(2, 3);
  size_t done = 0;
  EXPECT_EQ(PFileManager::Write(fd, "abcdefg", 7, &done), kNoErr);
  EXPECT_EQ(done, 7u);  // 2 + 2 + 2, then the rest at once

  // The next write accepts nothing, and Write stops at once rather than looping without progress.
  PFileManager::LimitWritesForTesting(0, 1);
  EXPECT_EQ(PFileManager::Write(fd, "xyz", 3, &done), kNoErr);
  EXPECT_EQ(done, 0u);  // a short write for the caller to report

  PFileManager::LimitWritesForTesting(1, 1);
  // One byte gets through; the next write call then fails with ENOSPC, which is reported as
  // kDskFulErr.
  PFileManager::InjectErrorForTesting(PFileCall::kWrite, ENOSPC, 1, 1);
  EXPECT_EQ(PFileManager::Write(fd, "xyz", 3, &done), kDskFulErr);
  EXPECT_EQ(done, 1u);  // what was written before the failure is counted
  PFileManager::Close(fd);
  // The file holds the seven bytes, nothing from the write that made no progress, and the one x
  // written before the failure.
  EXPECT_EQ(ReadAll("f"), "abcdefgx");
}

// The FIFO has no writer. Open for reading returns without waiting, and Read reports 0 bytes with
// kNoErr; done starts at 99 to prove it is set.
TEST_F(PFileManagerTest, OpensFifoForReadingWithoutBlocking) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  int fd = -1;
  ASSERT_EQ(PFileManager::Open(Path("fifo").c_str(), O_RDONLY, 0, &fd), kNoErr);
  char data[4];
  size_t done = 99;
  EXPECT_EQ(PFileManager::Read(fd, data, sizeof data, &done), kNoErr);
  EXPECT_EQ(done, 0u);
  PFileManager::Close(fd);
}

TEST_F(PFileManagerTest, RenameNeverReplacesAnExistingItem) {
  MakeFile("a", "A");
  MakeFile("b", "B");
  // Rename refuses an existing destination with kDupFNErr, and both files keep their contents.
  EXPECT_EQ(PFileManager::Rename(Path("a").c_str(), Path("b").c_str()), kDupFNErr);
  EXPECT_EQ(ReadAll("a"), "A");
  EXPECT_EQ(ReadAll("b"), "B");
  EXPECT_EQ(PFileManager::Rename(Path("a").c_str(), Path("c").c_str()), kNoErr);
  EXPECT_EQ(ReadAll("c"), "A");
}

// The second argument of GetInfo decides only whether a final link is followed; links earlier in
// the path, like dirlink, are followed either way.
TEST_F(PFileManagerTest, FollowsLinksInsideThePathButNotTheLastOne) {
  ASSERT_EQ(PFileManager::MakeFolder(Path("real").c_str(), 0777), kNoErr);
  MakeFile("real/f", "x");
  ASSERT_EQ(PFileManager::MakeSymbolicLink(Path("real").c_str(), Path("dirlink").c_str()), kNoErr);
  // A relative target is resolved from the link's own folder, so f here means real/f.
  ASSERT_EQ(PFileManager::MakeSymbolicLink("f", Path("real/filelink").c_str()), kNoErr);

  PFileInfo direct, through, last, target;
  ASSERT_EQ(PFileManager::GetInfo(Path("real/f").c_str(), false, &direct), kNoErr);
  ASSERT_EQ(PFileManager::GetInfo(Path("dirlink/f").c_str(), false, &through), kNoErr);
  EXPECT_TRUE(through.IsSameItem(direct));
  EXPECT_TRUE(through.IsRegularFile());

  ASSERT_EQ(PFileManager::GetInfo(Path("dirlink/filelink").c_str(), false, &last), kNoErr);
  EXPECT_TRUE(last.IsSymbolicLink());
  ASSERT_EQ(PFileManager::GetInfo(Path("dirlink/filelink").c_str(), true, &target), kNoErr);
  EXPECT_TRUE(target.IsSameItem(direct));

  std::string text, resolved;
  // ReadLink gives back the stored text, not a path; ResolvePath follows both links to the file
  // itself.
  EXPECT_EQ(PFileManager::ReadLink(Path("real/filelink").c_str(), &text), kNoErr);
  EXPECT_EQ(text, "f");
  EXPECT_EQ(PFileManager::ResolvePath(Path("dirlink/filelink").c_str(), &resolved), kNoErr);
  EXPECT_EQ(resolved, Path("real/f"));

  // A mode change at a link's path is refused instead of reaching the target.
  EXPECT_NE(PFileManager::ChangeMode(Path("real/filelink").c_str(), 0600), kNoErr);
  PFileInfo after;
  ASSERT_EQ(PFileManager::GetInfo(Path("real/f").c_str(), false, &after), kNoErr);
  // Only the permission bits are compared, not the type bits of mode.
  EXPECT_EQ(after.mode & 07777, direct.mode & 07777);
}

TEST_F(PFileManagerTest, ListsFolderEntries) {
  ASSERT_EQ(PFileManager::MakeFolder(Path("sub").c_str(), 0777), kNoErr);
  MakeFile("f");
  std::vector<PFolderEntry> entries;
  // Only the two created entries come back, each marked as a folder or not.
  ASSERT_EQ(PFileManager::ListFolder(dir_.c_str(), &entries), kNoErr);
  ASSERT_EQ(entries.size(), 2u);
  for (const PFolderEntry& e : entries)
    EXPECT_EQ(e.isFolder, e.name == "sub") << e.name;
  EXPECT_EQ(PFileManager::ListFolder(Path("f").c_str(), &entries), kErrFSNotAFolder);
}

// The path is built up of 100-byte segments through relative mkdir and chdir until it is at least
// 3000 bytes. GetCurrentFolder must still return all of it.
TEST_F(PFileManagerTest, ReadsCurrentFolderOfAnyLength) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::string expected = dir_;
  const std::string segment(100, 'd');
  while (expected.size() < 3000) {
    ASSERT_EQ(mkdir(segment.c_str(), 0777), 0);
    ASSERT_EQ(chdir(segment.c_str()), 0);
    expected += "/" + segment;
  }
  std::string cwd;
  EXPECT_EQ(PFileManager::GetCurrentFolder(&cwd), kNoErr);
  EXPECT_EQ(cwd, expected);

  // A current folder that was removed is reported as missing.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  ASSERT_EQ(mkdir("gone", 0777), 0);
  ASSERT_EQ(chdir("gone"), 0);
  // The folder is removed by its full path while it is still the current folder.
  ASSERT_EQ(rmdir((dir_ + "/gone").c_str()), 0);
  EXPECT_EQ(PFileManager::GetCurrentFolder(&cwd), kFnfErr);
  // Restores the folder the process started in.
  ASSERT_EQ(chdir(saved), 0);
}

}  // namespace
