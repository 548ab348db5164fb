/*
 * Drives the shared-memory segment through Create and Open under a fixed "session" prefix. It then
 * inspects the object directly with test::RawShm, reading the header at its start as 32-bit words:
 * total size, version, the byte length of the pid list, and the pid list itself at four bytes per
 * registered process. Tests write those words by hand to fake dead owners, other members, a full
 * list or a damaged header. They read the code that Create or Open throws through test::CodeOf,
 * where 0 comes back for a call that succeeds.
 */
#include "PMacSharedMemoryImp.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "PSharedMemoryCalls.h"
#include "TestChildProcess.h"
#include "TestExceptions.h"
#include "TestSharedMemory.h"

namespace {

using Segment = std::unique_ptr<PMacSharedMemoryImp>;

constexpr int kHeader = PMacSharedMemoryImp::kHeaderSize;
// Byte offsets of the header words as read by raw.Word; pid n sits at kPids + 4 * n, and kPidBytes
// holds four times the number of registered pids.
constexpr int kTotalSize = 0;
constexpr int kVersion = 4;
constexpr int kPidBytes = 8;
constexpr int kPids = 12;

GBuffer Bytes(const std::string& text) {
  return GBuffer(text.data(), static_cast<int>(text.size()));
}

class PMacSharedMemoryImpTest : public test::SharedMemoryTest {
 protected:
  // With no flag pointer, the created result goes to a local and is dropped.
  Segment Create(const std::string& name, int dataSize, bool* created = nullptr) {
    bool ignored;
    return PMacSharedMemoryImp::Create(Bytes("session"), Bytes(name), dataSize,
                                       created != nullptr ? created : &ignored);
  }
  Segment Open(const std::string& name) {
    return PMacSharedMemoryImp::Open(Bytes("session"), Bytes(name));
  }
};

TEST_F(PMacSharedMemoryImpTest, AcceptsNamesOfUpTo28Bytes) {
  std::string base = test::UniqueShmName();
  // Pads the unique name with 'x' to exactly 28 bytes, which needs the unique name to be no longer
  // than that; name29 is one byte over.
  std::string name28 = base + std::string(28 - base.size(), 'x');
  std::string name29 = name28 + "y";
  EXPECT_EQ(0, test::CodeOf([&] { Create(name28, 16); }));
  // The 29-byte name and the empty name give the same code on both Create and Open, and no object
  // is left for the refused name.
  EXPECT_EQ(40162, test::CodeOf([&] { Create(name29, 16); }));
  EXPECT_EQ(40162, test::CodeOf([&] { Create("", 16); }));
  EXPECT_EQ(40162, test::CodeOf([&] { Open(name29); }));
  EXPECT_EQ(40162, test::CodeOf([&] { Open(""); }));
  EXPECT_FALSE(test::RawShm::Exists(name29));
}

TEST_F(PMacSharedMemoryImpTest, CreateWritesAFreshHeaderAndReservesTheSpace) {
  const std::string name = test::UniqueShmName();
  bool created = false;
  Segment segment = Create(name, 100, &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(100, segment->GetDataSize());
  EXPECT_EQ("/" + name, std::string(segment->GetPosixName().CString()));

  test::RawShm raw(name, kHeader);
  EXPECT_EQ(100 + kHeader, raw.Word(kTotalSize));
  EXPECT_EQ(1, raw.Word(kVersion));
  EXPECT_EQ(4, raw.Word(kPidBytes));
  EXPECT_EQ(getpid(), raw.Word(kPids));
  // The space is held by the file system, so a full /dev/shm cannot end the
  // process at the first write into the mapping.
  EXPECT_EQ(100 + kHeader, raw.Size());
  EXPECT_GE(raw.AllocatedBytes(), 100 + kHeader);

  const char text[] = "data";
  // 96 plus 4 ends exactly at the 100-byte data size; the read goes through a second handle opened
  // by name to show that both map the same bytes.
  segment->Write(96, text, 4);
  char back[4] = {};
  Open(name)->Read(96, back, 4);
  EXPECT_EQ(0, std::memcmp(text, back, 4));
}

TEST_F(PMacSharedMemoryImpTest, SecondCreateAttachesOnlyWithTheSameSize) {
  const std::string name = test::UniqueShmName();
  Segment first = Create(name, 64);
  // A size other than 64 is refused without registering the caller or changing the total, as the
  // words read below show.
  EXPECT_EQ(40168, test::CodeOf([&] { Create(name, 65); }));
  test::RawShm raw(name, kHeader);
  EXPECT_EQ(4, raw.Word(kPidBytes));
  EXPECT_EQ(64 + kHeader, raw.Word(kTotalSize));

  bool created = true;
  Segment second = Create(name, 64, &created);
  EXPECT_FALSE(created);
  EXPECT_EQ(8, raw.Word(kPidBytes));
  EXPECT_EQ(64, Open(name)->GetDataSize());
}

TEST_F(PMacSharedMemoryImpTest, OpenOfAMissingSegmentFails) {
  EXPECT_EQ(40165, test::CodeOf([&] { Open(test::UniqueShmName()); }));
}

TEST_F(PMacSharedMemoryImpTest, DeadOwnerIsPurgedAndTheNameFreed) {
  const std::string name = test::UniqueShmName();
  Segment stale = Create(name, 32);
  {
    // The only registered process has died without leaving.
    test::RawShm raw(name, kHeader);
    // A pid with no living process in the only slot makes the object look abandoned; Open below
    // purges it and then finds nothing, so the next Create is a fresh one with its own size.
    raw.SetWord(kPids, test::DeadPid());
  }
  EXPECT_EQ(40165, test::CodeOf([&] { Open(name); }));
  bool created = false;
  Segment fresh = Create(name, 48, &created);
  EXPECT_TRUE(created);
  test::RawShm raw(name, kHeader);
  EXPECT_EQ(4, raw.Word(kPidBytes));
  EXPECT_EQ(48 + kHeader, raw.Word(kTotalSize));
}

TEST_F(PMacSharedMemoryImpTest, LeavingKeepsTheOthersAndTheLastUnlinks) {
  const std::string name = test::UniqueShmName();
  test::ChildProcess other = test::ChildProcess::Sleeper();
  Segment first = Create(name, 16);
  test::RawShm raw(name, kHeader);
  // Registers the sleeping child by hand behind our pid in slot 0; destroying first removes slot
  // 0, and the object stays because the child is still listed.
  raw.SetWord(kPids + 4, other.Pid());
  raw.SetWord(kPidBytes, 8);
  first.reset();
  // The last entry fills the gap.
  EXPECT_EQ(4, raw.Word(kPidBytes));
  EXPECT_EQ(other.Pid(), raw.Word(kPids));
  EXPECT_TRUE(test::RawShm::Exists(name));

  Segment second = Create(name, 16);
  EXPECT_EQ(8, raw.Word(kPidBytes));
  // Shrinks the list to this handle alone, so its destruction empties the list and unlinks the
  // name.
  raw.SetWord(kPids, getpid());
  raw.SetWord(kPidBytes, 4);
  second.reset();
  EXPECT_EQ(0, raw.Word(kPidBytes));
  EXPECT_FALSE(test::RawShm::Exists(name));
}

TEST_F(PMacSharedMemoryImpTest, The1025thAttachIsRefused) {
  const std::string name = test::UniqueShmName();
  Segment segment = Create(name, 8);
  test::RawShm raw(name, kHeader);
  for (int i = 0; i < PMacSharedMemoryImp::kMaxProcesses; ++i)
    raw.SetWord(kPids + 4 * i, getpid());
  // All kMaxProcesses slots are taken: 4 * 1024 gives 4096 bytes, which the refused attaches leave
  // as it was.
  raw.SetWord(kPidBytes, 4 * PMacSharedMemoryImp::kMaxProcesses);
  EXPECT_EQ(40171, test::CodeOf([&] { Open(name); }));
  EXPECT_EQ(40171, test::CodeOf([&] { Create(name, 8); }));
  EXPECT_EQ(4096, raw.Word(kPidBytes));
  // Leaves one entry so that destroying segment at the end of the test has its own pid to remove.
  raw.SetWord(kPidBytes, 4);
}

TEST_F(PMacSharedMemoryImpTest, DamagedOrForeignHeadersAreRefused) {
  struct Case {
    const char* what;
    int objectSize;
    int totalSize;
    int version;
    int pidBytes;
    int code;
  };
  // 4100 is one slot past the 4096 bytes of 1024 pids; the 100-byte case is smaller than a header,
  // so no words are written into it.
  const Case cases[] = {
      {"total above the object", kHeader + 64, 1 << 30, 1, 4, 40154},
      {"total below the header", kHeader + 64, 12, 1, 4, 40154},
      {"negative total", kHeader + 64, -5, 1, 4, 40154},
      {"pid list beyond its slots", kHeader + 64, kHeader + 64, 1, 4100, 40154},
      {"negative pid list", kHeader + 64, kHeader + 64, 1, -4, 40154},
      {"object smaller than a header", 100, 0, 0, 0, 40154},
      {"another version", kHeader + 64, kHeader + 64, 2, 4, 40154},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = test::UniqueShmName();
    {
      // The block closes the raw mapping before the segment code looks at the object; Create then
      // gets the same code as Open rather than replacing the object.
      test::RawShm raw(name, static_cast<size_t>(c.objectSize), true);
      if (c.objectSize >= kHeader) {
        raw.SetWord(kTotalSize, c.totalSize);
        raw.SetWord(kVersion, c.version);
        raw.SetWord(kPidBytes, c.pidBytes);
        raw.SetWord(kPids, getpid());  // alive: the purge keeps the object
      }
    }
    EXPECT_EQ(c.code, test::CodeOf([&] { Open(name); }));
    EXPECT_EQ(c.code, test::CodeOf([&] { Create(name, 64); }));
    test::RawShm::Unlink(name);
  }
}

TEST_F(PMacSharedMemoryImpTest, AFullFileSystemIsAnErrorAndLeavesNothing) {
  const std::string name = test::UniqueShmName();
  {
    test::ScopedFullShm full;
    // Reserving 1 << 20 bytes on a filled file system fails at Create itself, and no object is
    // left behind afterwards.
    EXPECT_EQ(40170, test::CodeOf([&] { Create(name, 1 << 20); }));
  }
  EXPECT_FALSE(test::RawShm::Exists(name));
}

TEST_F(PMacSharedMemoryImpTest, NothingWorksBeforeFrameworkStart) {
  // EXPECT rather than ASSERT keeps a failed check from skipping InitFunctions, which later tests
  // need.
  PMacSharedMemoryImp::ClearFunctions();
  const std::string name = test::UniqueShmName();
  EXPECT_EQ(40169, test::CodeOf([&] { Create(name, 8); }));
  EXPECT_EQ(40169, test::CodeOf([&] { Open(name); }));
  PMacSharedMemoryImp::InitFunctions();
}

}  // namespace
