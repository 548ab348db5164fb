// PFileManager: the one layer over the POSIX file-system calls. Every call
// retries EINTR, saves errno at once and reports a platform status
// (ConvertOSErr.h: 0 on success); every descriptor it opens is close-on-exec.
// Tests inject failures through the *ForTesting hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the layer reports about one file-system item.
struct PFileInfo {
  uint32_t mode = 0;  // type and permission bits as st_mode
  uint32_t userId = 0;
  uint32_t groupId = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t linkCount = 0;
  int64_t size = 0;
  int64_t modificationSeconds = 0;
  uint32_t modificationNanoseconds = 0;
  bool hasBirthTime = false;  // the file system reports a creation time
  int64_t birthSeconds = 0;
  uint32_t birthNanoseconds = 0;
  bool immutable = false;      // the item's immutable attribute is set
  uint64_t specialDevice = 0;  // the device a device node stands for (as dev_t)

  bool IsFolder() const;
  bool IsRegularFile() const;
  bool IsSymbolicLink() const;
  // A device node, FIFO or socket: an item whose data must never be read as
  // a file's.
  bool IsSpecialFile() const;
  // Same device and inode: the two describe one item.
  bool IsSameItem(const PFileInfo& other) const;
};

// A file-system reference: the absolute path text (UTF-8) of an existing
// item and what was found there when the reference was made.
struct FSRef {
  std::string path;
  PFileInfo info;
};

// One entry of a folder listing.
struct PFolderEntry {
  std::string name;
  bool isFolder = false;  // as the folder reports it; links are not followed
};

// The calls that tests can make fail.
enum class PFileCall {
  kAny,
  kInfo,   // GetInfo, GetDescriptorInfo
  kOpen,   // Open, OpenAt
  kClose,  // Close (the descriptor is closed all the same)
  kRead,
  kWrite,
  kSeek,  // Seek, Truncate
  kSync,
  kMakeFolder,  // MakeFolder, MakeFolderAt
  kMakeNode,
  kRemove,  // RemoveFile, RemoveFolder, RemoveAt
  kRename,
  kLink,        // MakeSymbolicLink, ReadLink, ResolvePath
  kChangeMode,  // ChangeMode, ChangeDescriptorMode
  kChangeOwner,
  kSetTimes,
  kSetFlags,  // SetImmutable
  kListFolder,
  kCurrentFolder,
  kVolumeInfo,  // IsReadOnlyVolume
};

class PFileManager {
 public:
  // The platform status of an errno value (0 for 0); unknown values give
  // kUnmappedErr.
  static int StatusFromErrno(int err);
  // The errno of the last call of this thread that failed.
  static int LastErrno();

  // Items and their attributes. followLastLink false describes a symbolic
  // link itself (links earlier in the path are always followed).
  static int GetInfo(const char* path, bool followLastLink, PFileInfo* info);
  static int GetDescriptorInfo(int fd, PFileInfo* info);
  static int ChangeMode(const char* path, uint32_t mode);  // never through a link
  static int ChangeDescriptorMode(int fd, uint32_t mode);
  // Sets the item's owner and group; a link is changed itself, never its
  // target.
  static int ChangeOwner(const char* path, uint32_t userId, uint32_t groupId);
  // Sets the modification time of the item (not of a link's target).
  static int SetModificationTime(const char* path, int64_t seconds, uint32_t nanoseconds);
  static int SetImmutable(const char* path, bool immutable);
  // Whether the file system holding the item (links followed) is mounted
  // read-only.
  static int IsReadOnlyVolume(const char* path, bool* readOnly);

  // Descriptors. flags are open(2) flags; O_CLOEXEC is always added. An
  // open for reading only never blocks: a FIFO, socket or device stays
  // non-blocking, a regular file is switched back to blocking.
  static int Open(const char* path, int flags, uint32_t mode, int* fd);
  static int OpenAt(int folderFd, const char* name, int flags, uint32_t mode, int* fd);
  // Closes fd exactly once, also when the close reports an error.
  static int Close(int fd);
  // Reads up to count bytes, continuing after partial reads, until count,
  // the end of the data, or nothing more is ready on a non-blocking source.
  // *done is the number read, also on failure.
  static int Read(int fd, void* data, size_t count, size_t* done);
  // Writes count bytes, continuing after partial writes. A write that makes
  // no progress stops with status 0 and *done < count.
  static int Write(int fd, const void* data, size_t count, size_t* done);
  // whence as lseek(2); *position receives the new offset.
  static int Seek(int fd, int64_t offset, int whence, int64_t* position);
  static int Truncate(int fd, int64_t size);
  static int Sync(int fd);

  // Names in folders.
  static int MakeFolder(const char* path, uint32_t mode);
  static int MakeFolderAt(int folderFd, const char* name, uint32_t mode);
  // mknod(2): a device node, FIFO or socket of mode's kind and permissions
  // (as the umask allows); device only counts for a device node.
  static int MakeNode(const char* path, uint32_t mode, uint64_t device);
  static int RemoveFile(const char* path);
  static int RemoveFolder(const char* path);
  // unlinkat(2): flags 0 or AT_REMOVEDIR.
  static int RemoveAt(int folderFd, const char* name, int flags);
  // Never replaces an existing item: kDupFNErr when the new name is taken.
  static int Rename(const char* from, const char* to);
  static int MakeSymbolicLink(const char* target, const char* path);
  static int ReadLink(const char* path, std::string* target);
  // The canonical absolute path of an existing item, every link followed.
  static int ResolvePath(const char* path, std::string* resolved);
  // The names in a folder, without "." and "..", in the folder's order.
  static int ListFolder(const char* path, std::vector<PFolderEntry>* entries);
  // The current working folder, of any length. A deleted folder gives
  // kFnfErr.
  static int GetCurrentFolder(std::string* path);

  // Failure injection. The next `count` calls of `call` (kAny: of any call)
  // after `skip` untouched ones fail with err (EINTR included, which the
  // retry loops then absorb). Close still closes the descriptor.
  static void InjectErrorForTesting(PFileCall call, int err, int count = 1, int skip = 0);
  // The next `count` write(2) calls transfer at most maxBytes bytes each;
  // 0 makes them transfer nothing.
  static void LimitWritesForTesting(size_t maxBytes, int count);
  static void ClearInjectionsForTesting();
};
