// Tests of the open file: open modes, the position and size caches, reads and
// writes at the end, injected short writes and close failures, descriptors.
#include "GFileBase.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ConvertOSErr.h"
#include "GEncoding.h"
#include "GException.h"
#include "PFileManager.h"
#include "TestEnvironment.h"
#include "TestExceptions.h"

namespace {

using File = GFileBase<PMacFileImp>;

// Wraps UTF-8 text in a GString, used to build path names.
GString U(const std::string& utf8) {
  return GString(utf8, GUTF8Encoding::Get());
}

// Copies the buffer's bytes into a string, embedded zeros included. A null data pointer is read as
// an empty string.
std::string Bytes(const GBuffer& buffer) {
  return std::string(buffer.GetData() != nullptr ? buffer.GetData() : "",
                     static_cast<size_t>(buffer.GetLength()));
}

GBuffer Data(const std::string& text) {
  return GBuffer(text.data(), static_cast<int>(text.size()));
}

using test::CodeOf;

class GFileBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("file"); }
  void TearDown() override { PFileManager::ClearInjectionsForTesting(); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  GPathName P(const std::string& name) const { return GPathName(U(Path(name))); }

  void MakeFile(const std::string& name, const std::string& contents) {
    FILE* f = fopen(Path(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
  }
  // Reads the file whole in 4096-byte chunks. It returns "<missing>" when the file cannot be
  // opened, which the tests take to mean the file does not exist.
  std::string Contents(const std::string& name) {
    FILE* f = fopen(Path(name).c_str(), "r");
    if (f == nullptr)
      return "<missing>";
    std::string data;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
      data.append(chunk, n);
    fclose(f);
    return data;
  }

  std::string dir_;
};

// Mode 1 needs an existing file and fails with 40010. Mode 6 writes from the start over the old
// bytes, so XY over hello gives XYllo, and mode 14 truncates to XY. Mode 2 first opens for
// reading, so a missing file fails.
TEST_F(GFileBaseTest, OpensInEachModeAsItsBitsSay) {
  struct Case {
    int mode;
    const char* before;  // null: no file
    int error;           // of the open
    const char* afterWrite;
  } cases[] = {
      {1, nullptr, 40010, nullptr}, {6, nullptr, 0, "XY"},
      {6, "hello", 0, "XYllo"},     {14, "hello", 0, "XY"},
      {14, nullptr, 0, "XY"},       {2, nullptr, 40010, nullptr},  // opened for reading first
      {2, "hello", 0, "XYllo"},  // reopened for writing at the first write
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string name = "case" + std::to_string(n++) + "/sub/file";
    if (c.before != nullptr) {
      // substr(0, 5) and substr(0, 9) cut out caseN and caseN/sub, which works while N is one
      // digit. Where no file exists beforehand the folders are missing too, so modes 6 and 14 must
      // create them.
      ASSERT_EQ(PFileManager::MakeFolder(Path(name.substr(0, 5)).c_str(), 0777), kNoErr);
      ASSERT_EQ(PFileManager::MakeFolder(Path(name.substr(0, 9)).c_str(), 0777), kNoErr);
      MakeFile(name, c.before);
    }
    File file(P(name), false);
    EXPECT_EQ(CodeOf([&] { file.Open(c.mode); }), c.error);
    if (c.error != 0) {
      // A failed open leaves nothing behind on disk.
      EXPECT_EQ(Contents(name), "<missing>");
      continue;
    }
    EXPECT_TRUE(file.IsOpen());
    // Only mode 2 leaves a reopen for writing pending after Open.
    EXPECT_EQ(file.IsReopenPending(), c.mode == 2);
    EXPECT_EQ(file.Write(Data("XY")), 2u);
    EXPECT_EQ(Contents(name), c.afterWrite);
  }
}

TEST_F(GFileBaseTest, OpensOnlyOnceAndRefusesRelativePaths) {
  MakeFile("file", "hello");
  File file(P("file"), false);
  file.Open(1);
  file.Open(14);  // no effect: the file stays as it is
  EXPECT_EQ(Contents("file"), "hello");
  GBuffer buffer;
  EXPECT_EQ(file.Read(buffer, 100), 5u);

  File relative(GPathName("relative/file"), false);
  // A relative path is refused with 40068.
  EXPECT_EQ(CodeOf([&] { relative.Open(6); }), 40068);
}

TEST_F(GFileBaseTest, ReadsUpToTheEndWithoutError) {
  MakeFile("file", "0123456789");
  File file(P("file"), false);
  EXPECT_EQ(file.GetPosition(), 0);  // known without the platform
  file.Open(1);
  GBuffer buffer;
  EXPECT_EQ(file.Read(buffer, 0), 0u);
  EXPECT_TRUE(buffer.IsEmpty());
  EXPECT_EQ(file.Read(buffer, 4), 4u);
  EXPECT_EQ(Bytes(buffer), "0123");
  EXPECT_EQ(file.GetPosition(), 4);
  // Asking for more than is left returns only the 6 remaining bytes. At the end a read returns 0
  // without throwing and empties the buffer.
  EXPECT_EQ(file.Read(buffer, 100), 6u);
  EXPECT_EQ(Bytes(buffer), "456789");
  EXPECT_EQ(file.Read(buffer, 100), 0u);
  EXPECT_EQ(buffer.GetLength(), 0);
  file.SetPosition(2);
  EXPECT_EQ(file.Read(buffer, 3), 3u);
  EXPECT_EQ(Bytes(buffer), "234");
  EXPECT_EQ(file.GetSize(), 10);
}

TEST_F(GFileBaseTest, ExtendsTheFileOnlyWhenWritingPastTheEnd) {
  MakeFile("file", "0123456789");
  File file(P("file"), false);
  file.Open(7);  // read and write
  EXPECT_EQ(file.GetSize(), 10);
  file.SetPosition(1000);
  GBuffer buffer;
  // Seeking past the end and reading changes nothing on disk: the size stays 10.
  EXPECT_EQ(file.Read(buffer, 10), 0u);
  struct stat st;
  ASSERT_EQ(stat(Path("file").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10);

  file.SetPosition(1000);
  // Writing one byte at 1000 grows the file to 1001 bytes, with the 990-byte gap reading as zeros.
  // The cached size and position move to 1001.
  EXPECT_EQ(file.Write(Data("!")), 1u);
  ASSERT_EQ(stat(Path("file").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1001);
  EXPECT_EQ(file.GetCachedSize(), 1001);
  EXPECT_EQ(file.GetPosition(), 1001);
  const std::string contents = Contents("file");
  EXPECT_EQ(contents.substr(0, 10), "0123456789");
  EXPECT_EQ(contents.substr(10, 990), std::string(990, '\0'));
  EXPECT_EQ(contents[1000], '!');
}

TEST_F(GFileBaseTest, RefusesNegativePositions) {
  MakeFile("file", "abc");
  File file(P("file"), false);
  file.Open(1);
  EXPECT_EQ(CodeOf([&] { file.SetPosition(-5); }), 40017);
  EXPECT_EQ(file.GetPosition(), 0);
}

TEST_F(GFileBaseTest, ContinuesPartialWritesAndReportsOnesWithoutProgress) {
  File file(P("file"), false);
  file.Open(14);
  PFileManager::LimitWritesForTesting(2, 3);
  // With the injected limit, the platform accepts only part of each write, and Write keeps going
  // until all six bytes are in.
  EXPECT_EQ(file.Write(Data("abcdef")), 6u);
  EXPECT_EQ(file.GetPosition(), 6);

  PFileManager::LimitWritesForTesting(0, 1);
  // A write that makes no progress throws 2464 and drops the cached position to -1, so the next
  // GetPosition asks the descriptor and finds 6.
  EXPECT_EQ(CodeOf([&] { file.Write(Data("ghi")); }), 2464);
  EXPECT_EQ(file.GetCachedPosition(), -1);
  EXPECT_EQ(file.GetPosition(), 6);  // asked from the descriptor
  EXPECT_EQ(file.Write(Data("gh")), 2u);
  // The next write lands right after the first six bytes.
  EXPECT_EQ(Contents("file"), "abcdefgh");
}

TEST_F(GFileBaseTest, MapsWriteFailuresAndForgetsThePosition) {
  File file(P("file"), false);
  file.Open(6);
  PFileManager::InjectErrorForTesting(PFileCall::kWrite, ENOSPC);
  // ENOSPC from the write maps to 40001, and the cached position is dropped as with a write that
  // makes no progress.
  EXPECT_EQ(CodeOf([&] { file.Write(Data("abc")); }), 40001);
  EXPECT_EQ(file.GetCachedPosition(), -1);
}

TEST_F(GFileBaseTest, ClosesTheDescriptorOnceEvenWhenCloseFails) {
  MakeFile("file", "abc");
  File file(P("file"), false);
  file.Open(1);
  const int fd = file.GetForkRefNum();
  ASSERT_GE(fd, 0);
  // The descriptor is close-on-exec, so programs started by exec do not inherit it.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  PFileManager::InjectErrorForTesting(PFileCall::kClose, EIO);
  // The injected EIO throws 40003, yet the descriptor is given up: the handle reads -1 and fcntl
  // sees EBADF. IsOpen stays true until a second Close succeeds.
  EXPECT_EQ(CodeOf([&] { file.Close(); }), 40003);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.GetForkRefNum(), -1);
  errno = 0;
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // gone although close reported a failure
  EXPECT_EQ(errno, EBADF);
  file.Close();
  EXPECT_FALSE(file.IsOpen());

  // The destructor swallows the failure.
  auto other = std::make_unique<File>(P("file"), false);
  other->Open(1);
  PFileManager::InjectErrorForTesting(PFileCall::kClose, EIO);
  EXPECT_NO_THROW(other.reset());
}

TEST_F(GFileBaseTest, OpensAFifoForReadingWithoutBlocking) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  File file(P("fifo"), false);
  // Reading a FIFO that has no writer returns 0 bytes, and neither the open nor the read blocks.
  file.Open(1);
  GBuffer buffer;
  EXPECT_EQ(file.Read(buffer, 16), 0u);
}

TEST_F(GFileBaseTest, DeletesItsFileOnCloseWhenAsked) {
  MakeFile("temporary", "x");
  {
    // true asks for the file to be deleted when the object is destroyed at the end of this scope.
    File file(P("temporary"), true);
    file.Open(1);
  }
  EXPECT_EQ(Contents("temporary"), "<missing>");
  // A failed deletion (a folder cannot be deleted as a file) is dropped.
  ASSERT_EQ(PFileManager::MakeFolder(Path("folder").c_str(), 0777), kNoErr);
  EXPECT_NO_THROW({ File folder(P("folder"), true); });
}

TEST_F(GFileBaseTest, ChecksOnlyFileStatuses) {
  struct Case {
    int status;
    int code;
    bool simple;
  } cases[] = {
      {kFnfErr, 40010, true}, {kAfpAccessDenied, 40064, true}, {kErrFSNameTooLong, 40046, true},
      {-10810, 2450, false},  // a launch status, not a file status
      {-12345, 2450, false},
  };
  // kNoErr throws nothing. Each file status below maps to its own code in a GSimpleException,
  // while -10810 and other statuses fall back to code 2450 in an exception of a different type.
  EXPECT_NO_THROW(PMacFileImp::CheckError(kNoErr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    try {
      PMacFileImp::CheckError(c.status);
      ADD_FAILURE() << "no exception";
    } catch (const GException& e) {
      EXPECT_EQ(e.GetCode(), c.code);
      // The cast shows whether the thrown object is a GSimpleException or an exception of another
      // type.
      EXPECT_EQ(dynamic_cast<const GSimpleException*>(&e) != nullptr, c.simple);
    }
  }
}

}  // namespace
