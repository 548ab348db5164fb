// The table of system calls behind shared-memory segments and inter-process
// mutexes, and the helpers both share. Only their Linux bodies and tests use
// it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

class GBuffer;

// Each call retries EINTR and reports failure as the system call does (-1 or
// null, with errno set). Every descriptor is close-on-exec.
struct PSharedMemoryCalls {
  int (*open)(const char* name, int flags, mode_t mode);
  int (*unlink)(const char* name);
  // Maps length bytes of fd from offset 0, readable, writable and shared.
  void* (*map)(int fd, size_t length);
  int (*unmap)(void* address, size_t length);
  // Sizes the object to length bytes with the space reserved, so that a full
  // file system fails here and not at the first write into the mapping.
  int (*reserve)(int fd, off_t length);
  // The object's size in bytes.
  int (*size)(int fd, off_t* length);
  int (*close)(int fd);
};

// The installed table: null before PMacSharedMemoryImp::InitFunctions and
// after ClearFunctions.
const PSharedMemoryCalls* GetSharedMemoryCalls();
// The table of the real system calls.
const PSharedMemoryCalls& GetSystemSharedMemoryCalls();
// Installs calls in place of the system's while the table is installed (null
// restores the system's). The table must outlive its use.
void SetSharedMemoryCallsForTesting(const PSharedMemoryCalls* calls);

// The 32-bit host-order word at offset in a mapped region, for atomic access
// shared with every process that maps the region.
inline std::atomic_ref<int32_t> RegionWord(char* region, int offset) {
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(region + offset));
}

// Sets *posixName to "/" followed by name, the system's name of a shared
// object. False (nothing set) when name is empty, longer than maxBytes, or
// holds a NUL or a slash.
bool MakePosixName(const GBuffer& name, int maxBytes, GBuffer* posixName);
