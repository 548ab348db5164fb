// Helpers for tests of shared-memory segments and inter-process mutexes.
#include "TestSharedMemory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "GProcessInfo.h"
#include "PMacSharedMemoryImp.h"
#include "PSharedMemoryCalls.h"
#include "TestChildProcess.h"

// GCC 12 takes std::string concatenation here for an overlapping memcpy in
// optimised builds: its known -Wrestrict false positive (GCC bug 105329).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace test {
namespace {

// The prefix of every name this process makes; for pid 1234 it is "T1234_".
std::string ProcessTag() {
  return "T" + std::to_string(getpid()) + "_";
}

}  // namespace

// The atomic counter keeps names made on different threads apart: with pid 1234, the first call
// with suffix "m" gives "T1234_1m".
std::string UniqueShmName(const std::string& suffix) {
  static std::atomic<int> counter{0};
  return ProcessTag() + std::to_string(++counter) + suffix;
}

// Matches by substring, so for pid 1234 any name containing "T1234_" or "P1234MQ" counts; when
// /dev/shm cannot be opened, the list is empty.
std::vector<std::string> ShmObjectsOfThisProcess() {
  std::vector<std::string> names;
  const std::string tag = ProcessTag();
  // Message queues are named after their owner's pid.
  const std::string queueTag = "P" + std::to_string(getpid()) + "MQ";
  if (DIR* folder = opendir("/dev/shm")) {
    while (dirent* entry = readdir(folder)) {
      if (std::strstr(entry->d_name, tag.c_str()) != nullptr ||
          std::strstr(entry->d_name, queueTag.c_str()) != nullptr)
        names.emplace_back(entry->d_name);
    }
    closedir(folder);
  }
  return names;
}

// Leaves IsOpen false when opening, sizing or mapping fails, or when size is 0; in the zero case
// the descriptor stays open, so Size still answers.
RawShm::RawShm(const std::string& name, size_t size, bool create) : size_(size) {
  const std::string path = "/" + name;
  fd_ = shm_open(path.c_str(), O_RDWR | (create ? O_CREAT : 0), 0600);
  if (fd_ < 0)
    return;
  if (create && ftruncate(fd_, static_cast<off_t>(size)) != 0)
    return;
  if (size == 0)
    return;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (mapped != MAP_FAILED)
    address_ = static_cast<char*>(mapped);
}

RawShm::~RawShm() {
  if (address_ != nullptr)
    munmap(address_, size_);
  if (fd_ >= 0)
    close(fd_);
}

int32_t RawShm::Word(int offset) const {
  int32_t value;
  // Copied through memcpy, so offset need not be aligned to four bytes.
  std::memcpy(&value, address_ + offset, sizeof value);
  return value;
}

void RawShm::SetWord(int offset, int32_t value) {
  std::memcpy(address_ + offset, &value, sizeof value);
}

off_t RawShm::Size() const {
  struct stat info;
  return fstat(fd_, &info) == 0 ? info.st_size : -1;
}

off_t RawShm::AllocatedBytes() const {
  struct stat info;
  // st_blocks counts 512-byte units: one 4096-byte page held by the file system gives 8 blocks,
  // reported as 4096.
  return fstat(fd_, &info) == 0 ? info.st_blocks * 512 : -1;
}

bool RawShm::Exists(const std::string& name) {
  struct stat info;
  return stat(("/dev/shm/" + name).c_str(), &info) == 0;
}

void RawShm::Unlink(const std::string& name) {
  shm_unlink(("/" + name).c_str());
}

ScopedFullShm::ScopedFullShm() {
  // Built once: the system calls, with only reserve replaced by one that fails with ENOSPC.
  static PSharedMemoryCalls calls = [] {
    PSharedMemoryCalls full = GetSystemSharedMemoryCalls();
    full.reserve = [](int, off_t) {
      errno = ENOSPC;
      return -1;
    };
    return full;
  }();
  SetSharedMemoryCallsForTesting(&calls);
}

ScopedFullShm::~ScopedFullShm() {
  SetSharedMemoryCallsForTesting(nullptr);
}

pid_t DeadPid() {
  ChildProcess child = ChildProcess::Fork([] { return 0; });
  const pid_t pid = child.Pid();
  // Reaping before returning means the id no longer names a child of this process.
  child.Reap();
  return pid;
}

void SharedMemoryTest::SetUp() {
  PMacXProcessInfo::InitFunctions();
  PMacSharedMemoryImp::InitFunctions();
}

void SharedMemoryTest::TearDown() {
  // Each leftover is reported as a failure and then unlinked, so the next test starts without it.
  for (const std::string& name : ShmObjectsOfThisProcess()) {
    ADD_FAILURE() << "left in /dev/shm: " << name;
    shm_unlink(("/" + name).c_str());
  }
}

}  // namespace test
