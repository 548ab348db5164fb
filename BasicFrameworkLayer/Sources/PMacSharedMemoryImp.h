// PMacSharedMemoryImp: one named shared-memory segment whose header lists the
// processes that have it open, followed by a data area owned by its user.
#pragma once

#include <cstdint>
#include <memory>

#include "GBuffer.h"

struct PSharedMemoryCalls;

// Segment layout (32-bit host-order words): total size (data size + header),
// version 1, bytes in use of the pid list, 1024 pid slots, then the data area.
// The segment's name is unlinked when the last registered process leaves it;
// processes that died without leaving are struck off by the next open or
// create of the name.
//
// Callers serialise every constructor and destructor of one name across
// processes with the segment's inter-process mutex (GSharedMemoryBlock does);
// this class takes no lock. One thread at a time per object.
class PMacSharedMemoryImp {
 public:
  static constexpr int kHeaderSize = 4108;
  static constexpr int kPidListOffset = 12;
  static constexpr int kMaxProcesses = 1024;
  static constexpr int kVersion = 1;
  // Longest system name ("/" + prefixed name).
  static constexpr int kMaxPosixNameLength = 29;

  // Opens the segment `prefixedName`, or creates it with dataSize bytes of
  // data when it does not exist; *created tells which. `name` is only kept.
  // Throws GSimpleException: 40162 bad name, 40166 cannot create, 40170
  // cannot size (a full file system), 40167 cannot map, 40168 exists with
  // another size, 40154 another version or a damaged header, 40171 already
  // 1024 processes registered, 40169 before InitFunctions.
  static std::unique_ptr<PMacSharedMemoryImp> Create(const GBuffer& name,
                                                     const GBuffer& prefixedName,
                                                     int dataSize,
                                                     bool* created);
  // Opens the existing segment `prefixedName` with the size its header gives.
  // Throws as Create, and 40165 when there is no such segment. A header whose
  // total size is below the header's or above the object's real size, or
  // whose pid list is longer than its slots, is damaged (40154).
  static std::unique_ptr<PMacSharedMemoryImp> Open(const GBuffer& name,
                                                   const GBuffer& prefixedName);

  PMacSharedMemoryImp(const PMacSharedMemoryImp&) = delete;
  PMacSharedMemoryImp& operator=(const PMacSharedMemoryImp&) = delete;
  // Leaves the segment (unlinking its name when this was the last process),
  // unmaps it and closes it. Never throws.
  ~PMacSharedMemoryImp();

  int GetDataSize() const { return mappedSize_ - kHeaderSize; }
  // Copy length bytes between the data area at offset and the caller. No
  // bounds check: the caller keeps offset and length inside GetDataSize().
  void Read(int offset, void* destination, int length) const;
  void Write(int offset, const void* source, int length);

  const GBuffer& GetName() const { return name_; }
  // "/" followed by the prefixed name.
  const GBuffer& GetPosixName() const { return posixName_; }

  // Strikes processes that no longer run off the list of the segment
  // `posixName` and unlinks the name when nobody is left. Reports nothing.
  static void PurgeDeadProcesses(const GBuffer& posixName);

  // Framework start (after PMacXProcessInfo::InitFunctions) and stop: make
  // segments and inter-process mutexes usable, and unusable again.
  static void InitFunctions();
  static void ClearFunctions();
  // The calling thread's errno.
  static int GetErrno();

 private:
  PMacSharedMemoryImp(const PSharedMemoryCalls* calls,
                      const GBuffer& name,
                      const GBuffer& prefixedName);

  // Registers this process in the pid list.
  void Attach();
  // Removes one entry of this process from the pid list; unlinks the name
  // when the list becomes empty.
  void Detach();
  // Maps mappedSize_ bytes.
  void Map();
  // Maps a segment that exists, checks its version and pid list (40154) and
  // attaches.
  void MapExisting();
  // Reads the header of the open object and checks it against the object's
  // size: returns the total size. Throws 40154 (damaged) or 40167.
  int ReadTotalSize();
  int32_t LoadWord(int offset) const;
  void StoreWord(int offset, int32_t value);
  // Closes the descriptor when open.
  void CloseDescriptor();

  const PSharedMemoryCalls* calls_;
  GBuffer name_;
  GBuffer posixName_;
  int descriptor_ = -1;
  int mappedSize_ = 0;
  char* header_ = nullptr;
  bool attached_ = false;
};
