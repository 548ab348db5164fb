// Helpers for tests of shared-memory segments and inter-process mutexes:
// per-process object names, raw access to an object's words, and a fixture
// that makes the layer usable and checks that nothing is left in /dev/shm.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {

// A fresh object name for this process: "T<pid>_<n>" followed by suffix.
std::string UniqueShmName(const std::string& suffix = "");
// The objects in /dev/shm whose names carry this process's tag, or name one
// of its message queues.
std::vector<std::string> ShmObjectsOfThisProcess();

// Direct access to a shared-memory object, as a foreign or hostile process
// would have it. Unmaps and closes when destroyed; unlinks nothing.
class RawShm {
 public:
  // Opens the object "/<name>" (creating it with `size` bytes when `create`)
  // and maps `size` bytes of it.
  RawShm(const std::string& name, size_t size, bool create = false);
  ~RawShm();
  RawShm(const RawShm&) = delete;
  RawShm& operator=(const RawShm&) = delete;

  bool IsOpen() const { return address_ != nullptr; }
  int32_t Word(int offset) const;
  void SetWord(int offset, int32_t value);
  // The object's size and the bytes the file system holds for it.
  off_t Size() const;
  off_t AllocatedBytes() const;

  static bool Exists(const std::string& name);
  static void Unlink(const std::string& name);

 private:
  int fd_ = -1;
  size_t size_ = 0;
  char* address_ = nullptr;
};

// While it exists, sizing a shared-memory object fails as on a full file
// system (ENOSPC).
class ScopedFullShm {
 public:
  ScopedFullShm();
  ~ScopedFullShm();
  ScopedFullShm(const ScopedFullShm&) = delete;
  ScopedFullShm& operator=(const ScopedFullShm&) = delete;
};

// The pid of a process that has ended and been reaped.
pid_t DeadPid();

// Makes the process table and the shared-memory layer usable; after each
// test, fails when an object of this process is left in /dev/shm (and
// removes it).
class SharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace test
