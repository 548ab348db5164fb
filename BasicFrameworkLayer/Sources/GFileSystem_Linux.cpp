// GFileSystem on Linux: queries and changes over the file-system call layer,
// file dates in the local time zone, and the XDG and /proc locations.
#include "GFileSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ConvertOSErr.h"
#include "GDateTime.h"
#include "GException.h"
#include "GExceptionLocation.h"
#include "GFileSystemPrivate.h"
#include "GFileType.h"
#include "GFrameworkMessageIds.h"
#include "PFileManager.h"

using file_system_internal::FromSystemText;
using file_system_internal::ToSystemPath;
using file_system_internal::ToSystemText;
using file_system_internal::ToUTCDateTime;

namespace {

// Masks a mode down to what chmod can set; ChangeMode and CopySpecialFile apply it so the
// file-type bits of a stored mode never reach the call.
constexpr uint32_t kPermissionBits = 07777;  // permissions, set-id and sticky
// Bytes read and written per step by CopyForkData: 128 KiB.
constexpr int kCopyChunk = 131072;
constexpr int kMaxLinkHops = 40;  // as the kernel's own limit

// The item's reference; failures are thrown.
const FSRef& RefOf(GPathName& path) {
  // GetFSRefOrThrow throws when the item cannot be looked up, so callers that go on to use the
  // reference never see a missing item.
  return *path.GetFSRefOrThrow();
}

// Throws 40004 when the leaf cannot name an item exactly, before any call on disk is made with it.
std::string LeafText(const GPathName& path) {
  std::string leaf;
  if (!ToSystemText(path.GetLeafName(), &leaf))
    ConvertOSErr(kBdNamErr);
  return leaf;
}

// Adds a '/' only when the folder lacks one: "/" and "x" give "/x", "/a" and "x" give "/a/x", and
// an empty folder gives the leaf alone.
std::string Join(const std::string& folder, const std::string& leaf) {
  if (folder.empty() || folder.back() == '/')
    return folder + leaf;
  return folder + "/" + leaf;
}

// The folder part of a path text, with its trailing '/'.
std::string FolderOf(const std::string& path) {
  // With no '/', rfind gives npos and npos + 1 wraps to 0, so "name" gives the empty text;
  // "/a/b/c" gives "/a/b/".
  return path.substr(0, path.rfind('/') + 1);
}

// The path of bytes from the system; bytes that are no exact text throw
// 40004 rather than naming another item.
GPathName SystemPath(const std::string& bytes) {
  GString text;
  if (!FromSystemText(bytes, &text))
    ConvertOSErr(kBdNamErr);
  return GPathName(text);
}

// The volume's lock state: a read-only mount counts as locked by software.
int VolumeLockState(const std::string& path) {
  // A failing volume query leaves readOnly false, so the volume then counts as writable.
  bool readOnly = false;
  if (PFileManager::IsReadOnlyVolume(path.c_str(), &readOnly) == kNoErr && readOnly)
    return GFileSystem::kVolumeSoftwareLocked;
  return GFileSystem::kWritable;
}

UTCDateTime ModificationDateOf(const PFileInfo& info) {
  // Only the modification fields are read; the birth fields are chosen by GetCreationDate itself.
  return UTCDateTime{info.modificationSeconds, info.modificationNanoseconds};
}

// Removes the name at an absolute path text one folder at a time, so that
// no single call needs the whole text.
int RemoveRelative(const std::string& path, int flags) {
  // Splits the text at each '/', dropping empty and "." pieces: "/a//b/./c" gives a, b and c.
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    std::string piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".")
      pieces.push_back(std::move(piece));
    start = end + 1;
  }
  // A text of slashes and dots alone names no leaf to remove.
  if (pieces.empty())
    return kParamErr;
  int folder = -1;
  // Each folder is opened relative to the one before and that one is closed at once, so at most
  // two descriptors are open; the loop stops at the first failing open and returns its status.
  int status = PFileManager::Open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY, 0, &folder);
  for (size_t i = 0; status == kNoErr && i + 1 < pieces.size(); ++i) {
    int next = -1;
    status = PFileManager::OpenAt(folder, pieces[i].c_str(), O_PATH | O_DIRECTORY, 0, &next);
    PFileManager::Close(folder);
    folder = next;
  }
  if (status == kNoErr)
    status = PFileManager::RemoveAt(folder, pieces.back().c_str(), flags);
  if (folder != -1)
    PFileManager::Close(folder);
  return status;
}

// Resolves path's parent (made when missing) into parent, for creating path.
void PrepareParent(const GPathName& path, GPathName& parent) {
  // When the parent is a folder it is resolved through links, so the joined path of the new item
  // names the real folder; a missing parent is made by CreateFolder, which prepares its own parent
  // in turn until an existing folder is reached.
  parent = path.GetParent();
  if (GFileSystem::IsFolder(parent)) {
    GFileSystem::ResolveAlias(parent, parent);
  } else {
    // Only "/" and the empty path are their own parents, and both are
    // folders unless the current folder is gone.
    if (parent.GetPath() == path.GetPath())
      ConvertOSErr(kFnfErr);
    GFileSystem::CreateFolder(parent);
  }
}

// Changes the mode of an item that must not be a link.
void ChangeMode(const FSRef& ref, uint32_t mode) {
  // The mode is masked to kPermissionBits, so a whole st_mode value may be passed.
  ConvertOSErr(PFileManager::ChangeMode(ref.path.c_str(), mode & kPermissionBits));
}

void SetLockedFlag(GPathName& path, bool locked) {
  // The cached reference still holds the old attribute and is dropped so the next query looks
  // again.
  ConvertOSErr(PFileManager::SetImmutable(RefOf(path).path.c_str(), locked));
  path.DropCachedFSRef();
}

}  // namespace

// Platform bodies of the generic operations.

namespace file_system_internal {

// Walks the chain one link at a time without following it: each link's owner is checked, then its
// target becomes the next text, relative targets read against the link's own folder. The walk ends
// quietly at a missing item, at the first item that is no link, or at a link that cannot be read.
void CheckLinkOwners(const GPathName& path) {
  std::string text;
  if (!ToSystemPath(path, &text))
    ConvertOSErr(kBdNamErr);
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    PFileInfo info;
    if (PFileManager::GetInfo(text.c_str(), false, &info) != kNoErr)
      return;
    if (!info.IsSymbolicLink())
      return;
    // Root-owned links pass as well as the effective user's; any other owner throws 40020.
    if (info.userId != geteuid() && info.userId != 0)
      ConvertOSErr(kPermErr);
    std::string target;
    if (PFileManager::ReadLink(text.c_str(), &target) != kNoErr)
      return;
    text = !target.empty() && target[0] == '/' ? target : FolderOf(text) + target;
  }
}

int RemoveItem(GPathName& path, bool folder) {
  int err = kNoErr;
  // A lookup failure, a missing item included, is returned as the status rather than thrown.
  const FSRef* ref = path.GetFSRef(err);
  if (ref == nullptr)
    return err;
  return folder ? PFileManager::RemoveFolder(ref->path.c_str())
                : PFileManager::RemoveFile(ref->path.c_str());
}

bool IsSameItem(const GPathName& a, const GPathName& b) {
  PFileInfo first;
  PFileInfo second;
  std::string aText;
  std::string bText;
  // Either path that is no exact text, or either item that is missing, gives false; the comparison
  // itself is left to PFileInfo::IsSameItem.
  return ToSystemPath(a, &aText) && ToSystemPath(b, &bText) &&
         PFileManager::GetInfo(aText.c_str(), true, &first) == kNoErr &&
         PFileManager::GetInfo(bText.c_str(), true, &second) == kNoErr && first.IsSameItem(second);
}

bool IsSpecialFile(const GPathName& path) {
  GPathName target;
  GPathUseScope scope(target);
  // A broken link resolves to kFnfErr and so counts as no special file.
  if (GFileSystem::ResolveAlias(path, target, nullptr) != kNoErr)
    return false;
  int status = kNoErr;
  const FSRef* ref = target.GetFSRef(status);
  return ref != nullptr && ref->info.IsSpecialFile();
}

bool CopySpecialFile(const GPathName& path, const GPathName& destFolder, bool overwrite) {
  // The context names both source and folder, so any failure below reports the copy it belongs to.
  GExceptionLocation location(kMsgCopyingContext, path, destFolder);
  GPathName source;
  GPathUseScope sourceScope(source);
  GFileSystem::ResolveAlias(path, source);
  GPathName folder(destFolder);
  GPathUseScope folderScope(folder);
  // Only a link at the end of destFolder is resolved; the leaf of path, not of source, names the
  // copy.
  if (GFileSystem::IsAlias(destFolder))
    GFileSystem::ResolveAlias(destFolder, folder);
  GPathName dest(folder);
  dest.AppendText(path.GetLeafName());
  GPathUseScope destScope(dest);
  if (GFileSystem::IsFile(dest)) {
    // Copying onto the source itself is refused even with overwrite, since deleting dest would
    // delete the source.
    if (!overwrite || IsSameItem(source, dest))
      throw GSimpleException(kMsgFileExists);
    GFileSystem::DeleteFile(dest);
  }

  const PFileInfo info = RefOf(source).info;
  std::string text;
  if (!ToSystemPath(dest, &text))
    ConvertOSErr(kBdNamErr);
  // The kind of node and the device number come from the resolved source; its permission bits are
  // set again after the umask.
  const int status = PFileManager::MakeNode(text.c_str(), info.mode & (S_IFMT | kPermissionBits),
                                            info.specialDevice);
  if (status != kNoErr) {
    // Only EPERM and EOPNOTSUPP mean the node cannot exist here; every other failure is thrown.
    const int err = PFileManager::LastErrno();
    if (err == EPERM || err == EOPNOTSUPP)
      return false;  // this file system or this user cannot have such a node
    ConvertOSErr(status);
  }
  // The cached reference of dest predates the node and is dropped.
  dest.DropCachedFSRef();
  try {
    GDateTime date;
    GFileSystem::GetModificationDate(source, date);
    GFileSystem::SetModificationDate(dest, date);
    // The umask narrowed what mknod made.
    GFileSystem::SetPOSIXMode(dest, GFileSystem::GetPOSIXMode(source));
  } catch (...) {
    // A node made by this call is removed again when its date or mode cannot be set, and the
    // failure passes on.
    GPathName removed;
    GFileSystem::UnlinkOrTrash(dest, removed);
    throw;
  }
  return true;
}

}  // namespace file_system_internal

// Queries.

int GFileSystem::ResolveAlias(const GPathName& path, GPathName& target, bool* wasAlias) {
  // Cleared first, so every early return reports no link unless set below.
  if (wasAlias != nullptr)
    *wasAlias = false;
  GPathName source(path);
  GPathUseScope scope(source);
  int err = kNoErr;
  const FSRef* ref = source.GetFSRef(err);
  if (ref == nullptr)
    return err;
  const bool isLink = ref->info.IsSymbolicLink();
  std::string resolved;
  int status = PFileManager::ResolvePath(ref->path.c_str(), &resolved);
  // Only a link whose chain ends nowhere clears target; a missing item itself returns kFnfErr with
  // target unchanged.
  if (status == kFnfErr && isLink) {
    target.Clear();
    if (wasAlias != nullptr)
      *wasAlias = true;
    return kFnfErr;
  }
  if (status != kNoErr)
    return status;
  GString resolvedText;
  if (!FromSystemText(resolved, &resolvedText))
    return kBdNamErr;  // a link to bytes that are no exact text
  FSRef resolvedRef;
  // The canonical text holds no links, so the item is looked up without following one.
  status = PFileManager::GetInfo(resolved.c_str(), false, &resolvedRef.info);
  if (status != kNoErr)
    return status;
  resolvedRef.path = std::move(resolved);
  // target is replaced only on success, after every check has passed.
  target.SetFromFSRef(resolvedRef, true);
  if (wasAlias != nullptr)
    *wasAlias = isLink;
  return kNoErr;
}

bool GFileSystem::ResolveAlias(const GPathName& path, GPathName& target) {
  GExceptionLocation location(path);
  bool wasAlias = false;
  // ConvertOSErr throws for any status but success, with path named by the context above.
  ConvertOSErr(ResolveAlias(path, target, &wasAlias));
  return wasAlias;
}

bool GFileSystem::IsFolder(const GPathName& path) {
  GExceptionLocation location(path);
  GPathName target;
  GPathUseScope scope(target);
  int status = ResolveAlias(path, target, nullptr);
  // kFnfErr covers a missing item and a broken link; kNsvErr a missing volume. Both read as no
  // folder.
  if (status == kFnfErr || status == kNsvErr)
    return false;
  ConvertOSErr(status);
  const FSRef* ref = target.GetFSRef(status);
  if (ref == nullptr) {
    if (status == kFnfErr)
      return false;
    ConvertOSErr(status);
  }
  return ref->info.IsFolder();
}

bool GFileSystem::IsFile(const GPathName& path) {
  GExceptionLocation location(path);
  GPathName target;
  GPathUseScope scope(target);
  bool wasAlias = false;
  int status = ResolveAlias(path, target, &wasAlias);
  // For a broken link wasAlias is true, so the link itself is tested; a missing item was no link
  // and gives false.
  if (status == kFnfErr || status == kNsvErr) {
    if (!wasAlias)
      return false;
    target = path;  // a broken link: the link itself is the file
  } else if (status == kErrFSNotAFolder) {
    return false;
  } else {
    ConvertOSErr(status);
  }
  const FSRef* ref = target.GetFSRef(status);
  if (ref == nullptr) {
    if (status == kFnfErr)
      return false;
    ConvertOSErr(status);
  }
  return !ref->info.IsFolder();
}

bool GFileSystem::IsAlias(const GPathName& path) {
  GExceptionLocation location(path);
  try {
    GPathName item(path);
    GPathUseScope scope(item);
    // RefOf reports the item itself, so a link counts even when its target is gone.
    return RefOf(item).info.IsSymbolicLink();
  } catch (const GException& e) {
    // Only not-found codes read as false; any other failure passes on.
    if (e.GetCode() == kMsgNotFound || e.GetCode() == kMsgVolumeNotFound)
      return false;
    throw;
  }
}

bool GFileSystem::IsInvisible(const GPathName& path) {
  GExceptionLocation location(path);
  std::string leaf;
  // A leaf that cannot name an item exactly is not tested here; the lookup below then decides.
  if (ToSystemText(path.GetLeafName(), &leaf) && !leaf.empty() && leaf[0] == '.')
    return true;
  // No other mark of invisibility exists here; the item must exist all the same.
  GPathName item(path);
  GPathUseScope scope(item);
  RefOf(item);
  return false;
}

bool GFileSystem::IsBusy(const GPathName& path) {
  GExceptionLocation location(path);
  GPathName target;
  GPathUseScope targetScope(target);
  // The lock is read from the end of the chain, while the descriptor scan below compares against
  // the item path names.
  ResolveAlias(path, target);
  const int lock = GetLockState(target);
  if (lock == kVolumeHardwareLocked || lock == kVolumeSoftwareLocked)
    return true;
  GPathName item(path);
  GPathUseScope scope(item);
  const PFileInfo info = RefOf(item).info;
  std::vector<PFolderEntry> descriptors;
  // Each entry of /proc/self/fd links to an item this process holds open; followed, its identity
  // is compared with the item's.
  ConvertOSErr(PFileManager::ListFolder("/proc/self/fd", &descriptors));
  for (const PFolderEntry& entry : descriptors) {
    PFileInfo open;
    const std::string link = "/proc/self/fd/" + entry.name;
    // The listing's own descriptor is gone by now: skip what cannot be read.
    if (PFileManager::GetInfo(link.c_str(), true, &open) == kNoErr && open.IsSameItem(info)) {
      return true;
    }
  }
  return false;
}

int GFileSystem::GetVolumeRefNum(const GPathName& path) {
  GExceptionLocation location(path);
  GPathName item(path);
  GPathUseScope scope(item);
  // The high 32 bits are shifted down by 12 and joined with the low 20: a device value of
  // 0x0000000800000001 gives (8 << 20) | 1, which is 8388609.
  const uint64_t device = RefOf(item).info.device;
  // The kernel's own packing of major and minor numbers.
  return static_cast<int>(((device >> 32) << 20) | (device & 0xFFFFF));
}

int GFileSystem::GetLockState(const GPathName& path) {
  GExceptionLocation location(path);
  GPathName item(path);
  GPathUseScope scope(item);
  const FSRef& ref = RefOf(item);
  // The item's own immutable flag wins over a read-only volume, so a locked file on a read-only
  // mount reports kItemLocked.
  if (ref.info.immutable)
    return kItemLocked;
  return VolumeLockState(ref.path);
}

uint16_t GFileSystem::GetPOSIXMode(const GPathName& path) {
  GExceptionLocation location(path);
  GPathName item(path);
  GPathUseScope scope(item);
  // The cast keeps the low 16 bits of the mode: type and permissions.
  return static_cast<uint16_t>(RefOf(item).info.mode);
}

void GFileSystem::GetCreationDate(const GPathName& path, GDateTime& out) {
  GExceptionLocation location(path);
  GPathName target;
  GPathUseScope scope(target);
  ResolveAlias(path, target);
  const PFileInfo& info = RefOf(target).info;
  // Without a birth time the modification time stands in, so both dates can read the same.
  UTCDateTimeToDateTime(info.hasBirthTime ? UTCDateTime{info.birthSeconds, info.birthNanoseconds}
                                          : ModificationDateOf(info),
                        out);
}

void GFileSystem::GetModificationDate(const GPathName& path, GDateTime& out) {
  GExceptionLocation location(path);
  GPathName target;
  GPathUseScope scope(target);
  ResolveAlias(path, target);
  UTCDateTimeToDateTime(ModificationDateOf(RefOf(target).info), out);
}

// Changes.

bool GFileSystem::CreateFolder(GPathName& path) {
  GPathUseScope scope(path);
  GExceptionLocation location(path);
  GPathName parent;
  GPathUseScope parentScope(parent);
  PrepareParent(path, parent);
  // "/" has no parent to create it in; its check comes after PrepareParent, which accepts "/" as
  // its own folder.
  if (path.GetPath() == GString("/"))
    return false;
  const std::string full = Join(RefOf(parent).path, LeafText(path));
  const int status = PFileManager::MakeFolder(full.c_str(), 0777);
  // The cached reference of path predates the new folder, so it is dropped whether or not the call
  // made it.
  path.DropCachedFSRef();
  if (status == kNoErr)
    return true;
  if (status == kDupFNErr) {
    // An existing item of that name: a folder, reached through links, gives false; anything else
    // throws 40015.
    if (IsFolder(SystemPath(full)))
      return false;
    throw GSimpleException(kMsgFileExists);
  }
  ConvertOSErr(status);
  return false;
}

bool GFileSystem::CreateFile(GPathName& path) {
  GPathUseScope scope(path);
  GExceptionLocation location(path);
  GPathName parent;
  GPathUseScope parentScope(parent);
  PrepareParent(path, parent);
  const std::string full = Join(RefOf(parent).path, LeafText(path));
  int fd = -1;
  // O_EXCL: an item already there, a planted link included, is left alone.
  int status = PFileManager::Open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666, &fd);
  path.DropCachedFSRef();
  if (status == kDupFNErr)
    return false;
  ConvertOSErr(status);
  // A failing close is thrown even though the file now exists.
  ConvertOSErr(PFileManager::Close(fd));
  return true;
}

bool GFileSystem::UnlinkOrTrash(const GPathName& path, GPathName& second) {
  try {
    // Set first, so second is a copy of path on every return.
    second = path;
    std::string text;
    if (!ToSystemPath(path, &text))
      return false;
    const int status = PFileManager::RemoveFile(text.c_str());
    if (status == kNoErr)
      return true;
    if (status == kErrFSNameTooLong)
      return RemoveRelative(text, 0) == kNoErr;
    return false;
  } catch (...) {
    return false;
  }
}

void GFileSystem::Rename(GPathName& path,
                         const GString& newName,
                         const GFileType* type,
                         bool setExtension) {
  GPathUseScope scope(path);
  // The location is built after newPath so that failures name both old and new path.
  GPathName newPath = path.GetParent() + GPathName(newName);
  if (setExtension && type != nullptr)
    newPath.SetExtension(type->GetExtension());
  GExceptionLocation location(kMsgMovingContext, path, newPath);
  if (!IsFile(path))
    throw GSimpleException(kMsgNotFound);
  const std::string from = RefOf(path).path;
  // Only the new leaf counts: the item stays in its folder.
  const std::string to = FolderOf(from) + LeafText(newPath);
  ConvertOSErr(PFileManager::Rename(from.c_str(), to.c_str()));
  FSRef renamed;
  renamed.path = to;
  // When the renamed item cannot be looked up, path is set from the new text alone and the cached
  // reference is dropped.
  if (PFileManager::GetInfo(to.c_str(), false, &renamed.info) == kNoErr) {
    path.SetFromFSRef(renamed, true);
  } else {
    path.DropCachedFSRef();
    path.AssignPath(SystemPath(to).GetPath());
  }
  // The type's codes are not kept on disk.
}

void GFileSystem::CopyForks(const GPathName& path, const GPathName& dest) {
  GExceptionLocation location(kMsgCopyingContext, path, dest);
  GPathName source(path);
  GPathUseScope sourceScope(source);
  GPathName destination(dest);
  GPathUseScope destScope(destination);
  const std::string from = RefOf(source).path;
  const std::string to = RefOf(destination).path;
  int in = -1;
  ConvertOSErr(PFileManager::Open(from.c_str(), O_RDONLY | O_NOCTTY, 0, &in));
  int out = -1;
  // Truncated: a copy onto a longer file must not keep that file's tail.
  const int openStatus = PFileManager::Open(to.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY, 0, &out);
  int copyStatus = kNoErr;
  int closeDestStatus = kNoErr;
  if (openStatus == kNoErr) {
    copyStatus = CopyForkData(in, out);
    closeDestStatus = PFileManager::Close(out);
  }
  const int closeSourceStatus = PFileManager::Close(in);
  // All four statuses are checked in order, so the first failure is the one thrown, after every
  // descriptor has been closed.
  for (int status : {openStatus, copyStatus, closeDestStatus, closeSourceStatus}) {
    ConvertOSErr(status);
  }
}

void GFileSystem::SetPermissions(const GPathName& path,
                                 int classes,
                                 bool read,
                                 bool write,
                                 bool execute) {
  GExceptionLocation location(path);
  GPathName item(path);
  GPathUseScope scope(item);
  const FSRef& ref = RefOf(item);
  // One octal digit: read 4, write 2, execute 1. With classes 5 (user and other) and read and
  // write, digit 6 gives bits 0606 and mask 0707; a mode 0644 then becomes 0646, the group digit
  // kept.
  const uint32_t digit = (read ? 4u : 0u) | (write ? 2u : 0u) | (execute ? 1u : 0u);
  uint32_t bits = 0;
  uint32_t mask = 0;
  if (classes & 1) {
    bits |= digit << 6;
    mask |= 0700;
  }
  if (classes & 2) {
    bits |= digit << 3;
    mask |= 0070;
  }
  if (classes & 4) {
    bits |= digit;
    mask |= 0007;
  }
  const uint32_t mode = ref.info.mode;
  // Only the selected classes are compared, so an unchanged item is left untouched.
  if ((mode & mask) == bits)
    return;
  ChangeMode(ref, (mode & ~mask) | bits);
  item.DropCachedFSRef();
}

void GFileSystem::SetPOSIXMode(const GPathName& path, uint16_t mode) {
  GExceptionLocation location(path);
  GPathName item(path);
  GPathUseScope scope(item);
  // Masked to kPermissionBits, so any type bits in mode are ignored.
  ChangeMode(RefOf(item), mode);
  item.DropCachedFSRef();
}

void GFileSystem::CopyPermissions(const GPathName& path, const GPathName& dest) {
  GExceptionLocation location(kMsgCopyingPermissionsContext, path, dest);
  GPathName source(path);
  GPathUseScope sourceScope(source);
  GPathName destination(dest);
  GPathUseScope destScope(destination);
  // Copied by value, as the source's reference is not used again once the destination is looked
  // up.
  const PFileInfo from = RefOf(source).info;
  const FSRef& to = RefOf(destination);
  if (from.userId != to.info.userId || from.groupId != to.info.groupId) {
    // Before the mode: a change of owner clears the set-id bits.
    ConvertOSErr(PFileManager::ChangeOwner(to.path.c_str(), from.userId, from.groupId));
  }
  ChangeMode(to, from.mode);
  destination.DropCachedFSRef();
}

void GFileSystem::SetLocked(const GPathName& path, bool locked) {
  GExceptionLocation location(path);
  GPathName item(path);
  GPathUseScope scope(item);
  SetLockedFlag(item, locked);
}

// The item is looked up before the date is converted, so a missing item throws even for an
// unconvertible date.
void GFileSystem::SetModificationDate(const GPathName& path, const GDateTime& date) {
  GExceptionLocation location(path);
  GPathName target;
  GPathUseScope scope(target);
  ResolveAlias(path, target);
  const FSRef& ref = RefOf(target);
  UTCDateTime converted;
  // A date that cannot be converted leaves the item's date as it was, without an error.
  if (!ToUTCDateTime(date, converted))
    return;
  ConvertOSErr(PFileManager::SetModificationTime(ref.path.c_str(), converted.seconds,
                                                 converted.nanoseconds));
  target.DropCachedFSRef();
}

// Dates.

void UTCDateTimeToDateTime(const UTCDateTime& in, GDateTime& out) {
  // Nanoseconds are dropped; the result is exact to the second.
  const time_t seconds = static_cast<time_t>(in.seconds);
  struct tm fields;
  tzset();  // localtime_r need not notice a changed zone by itself
  if (localtime_r(&seconds, &fields) == nullptr)
    return;
  // struct tm counts months from 0 and years from 1900: 0 seconds in a UTC zone gives 1 January
  // 1970, 00:00:00.
  out.Set(fields.tm_mday, fields.tm_mon + 1, fields.tm_year + 1900, fields.tm_hour, fields.tm_min,
          fields.tm_sec, true);
}

void DateTimeToUTCDateTime(const GDateTime& in, UTCDateTime& out) {
  struct tm fields;
  std::memset(&fields, 0, sizeof fields);
  fields.tm_year = in.GetYear() - 1900;
  fields.tm_mon = in.GetMonth() - 1;
  fields.tm_mday = in.GetDay();
  fields.tm_hour = in.GetHour();
  fields.tm_min = in.GetMinute();
  fields.tm_sec = in.GetSecond();
  // -1 lets mktime decide whether daylight saving applies at that wall-clock time.
  fields.tm_isdst = -1;
  // mktime returns -1 both on failure and for the moment one second before 1970, so the untouched
  // weekday tells the two apart.
  fields.tm_wday = -1;  // set by mktime only when it succeeds
  const time_t seconds = mktime(&fields);
  if (fields.tm_wday == -1)
    return;
  out.seconds = static_cast<int64_t>(seconds);
  out.nanoseconds = 0;
}

int CopyForkData(int source, int dest) {
  // Both descriptors are moved to their start first, so earlier reads or writes on them do not
  // shift the copy.
  int status = PFileManager::Seek(source, 0, SEEK_SET, nullptr);
  if (status != kNoErr)
    return status;
  status = PFileManager::Seek(dest, 0, SEEK_SET, nullptr);
  if (status != kNoErr)
    return status;
  GBuffer buffer;
  buffer.Reserve(kCopyChunk);
  for (;;) {
    size_t read = 0;
    // A read shorter than the chunk ends the copy after it is written: 300000 bytes go as 131072,
    // 131072 and 37856; 262144 bytes end with a read of 0.
    status = PFileManager::Read(source, buffer.GetData(), kCopyChunk, &read);
    if (status != kNoErr)
      return status;
    size_t written = 0;
    status = PFileManager::Write(dest, buffer.GetData(), read, &written);
    if (status != kNoErr)
      return status;
    if (written < read)
      return kIoErr;  // the write made no progress
    if (read < static_cast<size_t>(kCopyChunk))
      return kNoErr;
  }
}

// Locations.

namespace {

// An environment variable naming a folder; relative values are ignored.
std::string FolderFromEnvironment(const char* name) {
  // An empty value is ignored as a relative one is, since its first byte is no '/'.
  const char* value = getenv(name);
  if (value == nullptr || value[0] != '/')
    return std::string();
  return value;
}

std::string HomeFolder() {
  // $HOME wins over the password database; the database is asked for the effective user's entry
  // only when $HOME is unset or relative.
  std::string home = FolderFromEnvironment("HOME");
  if (!home.empty())
    return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  // No absolute home folder anywhere throws kFnfErr.
  ConvertOSErr(kFnfErr);
  return std::string();
}

// The folder of an XDG variable, else below the home folder. Bytes that are
// no exact text throw 40004 before anything is created there.
std::string XDGFolder(const char* variable, const char* belowHome) {
  std::string folder = FolderFromEnvironment(variable);
  if (folder.empty())
    folder = Join(HomeFolder(), belowHome);
  // The path made here is discarded; the call only throws for bytes that are no exact text.
  SystemPath(folder);
  return folder;
}

// Creates the folder and its missing parents, private to the user.
void MakePrivateFolder(const std::string& path) {
  PFileInfo info;
  // An item already there, reached through links, is kept with whatever mode it has.
  if (PFileManager::GetInfo(path.c_str(), true, &info) == kNoErr)
    return;
  size_t end = 0;
  while (end != std::string::npos) {
    // Each prefix is made in turn: "/home/u/.config" gives "/home", "/home/u", then the whole path
    // once find returns npos; folders already there are skipped, and only folders made here get
    // 0700.
    end = path.find('/', end + 1);
    const std::string prefix = path.substr(0, end);
    const int status = PFileManager::MakeFolder(prefix.c_str(), 0700);
    if (status != kNoErr && status != kDupFNErr)
      ConvertOSErr(status);
  }
}

void SetFolder(GPathName& outPath, const std::string& text) {
  outPath = SystemPath(text);
}

}  // namespace

void GetSystemFolder(GPathName& outPath) {
  SetFolder(outPath, "/usr");
}

void GetLocalPreferencesFolder(GPathName& outPath) {
  const char* dirs = getenv("XDG_CONFIG_DIRS");
  // The entry ends at the first ':': "/etc/a:/etc/b" gives "/etc/a"; an empty or relative first
  // entry falls back to "/etc/xdg".
  std::string first = dirs != nullptr ? std::string(dirs).substr(0, std::strcspn(dirs, ":")) : "";
  SetFolder(outPath, !first.empty() && first[0] == '/' ? first : "/etc/xdg");
}

void GetUserPreferencesFolder(GPathName& outPath) {
  const std::string folder = XDGFolder("XDG_CONFIG_HOME", ".config");
  MakePrivateFolder(folder);
  SetFolder(outPath, folder);
}

void GetLocalApplicationSupportFolder(GPathName& outPath) {
  const std::string folder = XDGFolder("XDG_DATA_HOME", ".local/share");
  MakePrivateFolder(folder);
  SetFolder(outPath, folder);
}

void GetProcessExecutablePath(GPathName& outPath) {
  try {
    std::string executable;
    // The kernel's link text is used only when absolute; anything else gives the empty path.
    if (PFileManager::ReadLink("/proc/self/exe", &executable) == kNoErr && !executable.empty() &&
        executable[0] == '/') {
      SetFolder(outPath, executable);
    } else {
      outPath.Clear();
    }
  } catch (...) {
    // SetFolder throws for bytes that are no exact text; that too gives the empty path, so this
    // function never throws.
    outPath.Clear();
  }
}
