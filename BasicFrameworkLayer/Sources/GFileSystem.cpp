// GFileSystem, the generic parts: the queries and changes built on other
// operations (deletion with its retries, copying, the link-following forms),
// the special-folder cache and the locations derived from other locations,
// and the path services.
#include "GFileSystem.h"

#include "ConvertOSErr.h"
#include "GDateTime.h"
#include "GEncoding.h"
#include "GException.h"
#include "GExceptionLocation.h"
#include "GFileBase.h"
#include "GFileSystemPrivate.h"
#include "GFileType.h"
#include "GFrameworkMessageIds.h"
#include "GHashTable.h"
#include "GMutex.h"
#include "GPlatformUtilities.h"
#include "GStopwatch.h"

namespace file_system_internal {

// True when text holds no NUL and converts to Unicode completely; a UTF-8 text must also convert
// back to the very same bytes, so bytes that only decode loosely are refused. An empty text counts
// as exact.
bool IsExactText(const GString& text) {
  if (text.IsEmpty())
    return true;
  GEncoding* encoding = text.GetEncoding();
  const GBuffer* units = &text.GetBuffer();
  GBuffer converted;
  // A non-Unicode text is checked on its converted units; a Unicode text is checked on its own
  // buffer.
  if (encoding != GUnicodeEncoding::Get()) {
    if (text.GetBytes(converted, GUnicodeEncoding::Get()) != GEncoding::kComplete)
      return false;
    if (encoding == GUTF8Encoding::Get()) {
      GBuffer back;
      GString(converted, GUnicodeEncoding::Get()).GetBytes(back, encoding);
      if (back != text.GetBuffer())
        return false;
    }
    units = &converted;
  }
  const char* data = units->GetData();
  // Scans two-byte units, where a unit of two zero bytes is a NUL; a trailing odd byte is not
  // examined.
  for (int i = 0; i + 1 < units->GetLength(); i += 2) {
    if (data[i] == 0 && data[i + 1] == 0)
      return false;
  }
  return true;
}

// Converts to UTF-8 into out; false when the conversion is incomplete, when a UTF-8 source holds
// invalid bytes, or when the result holds a NUL, which a C string would cut. out is written even
// when the NUL check fails.
bool ToSystemText(const GString& text, std::string* out) {
  GBuffer bytes;
  if (text.GetBytes(bytes, GUTF8Encoding::Get()) != GEncoding::kComplete)
    return false;
  // A UTF-8 text is copied, not converted: its bytes are checked here.
  if (text.GetEncoding() == GUTF8Encoding::Get() &&
      !GString::IsValidInEncoding(bytes, GUTF8Encoding::Get())) {
    return false;
  }
  // A null data pointer is replaced by an empty literal, so assign never reads from null.
  out->assign(bytes.GetData() != nullptr ? bytes.GetData() : "",
              static_cast<size_t>(bytes.GetLength()));
  return out->find('\0') == std::string::npos;
}

bool ToSystemPath(const GPathName& path, std::string* out) {
  return ToSystemText(path.GetPlatformPath(), out);
}

bool ToUTCDateTime(const GDateTime& date, UTCDateTime& out) {
  UTCDateTime converted{-1, 1};  // a value the conversion never leaves
  DateTimeToUTCDateTime(date, converted);
  // Both fields still at the sentinel means the conversion wrote nothing, so out is left as it
  // was.
  if (converted.seconds == -1 && converted.nanoseconds == 1)
    return false;
  out = converted;
  return true;
}

bool FromSystemText(const std::string& bytes, GString* out) {
  // The bytes are read as UTF-8, then IsExactText refuses invalid sequences and NULs; out changes
  // only on success.
  GString text(bytes, GUTF8Encoding::Get());
  if (!IsExactText(text))
    return false;
  *out = text;
  return true;
}

}  // namespace file_system_internal

using file_system_internal::CheckLinkOwners;
using file_system_internal::IsSameItem;
using file_system_internal::RemoveItem;
using file_system_internal::ToUTCDateTime;

namespace {

// One process-wide cache: folders maps a special folder id to its computed path, including an
// empty path for ids that name no folder.
struct SpecialFolderCache {
  GMutex mutex;
  GHashTable<unsigned, GPathName> folders;
  GPathName applicationPathForTesting;  // empty: the real location
};

// Created on first use and kept until the process ends: threads may ask for
// folders until then.
SpecialFolderCache& Cache() {
  static SpecialFolderCache* cache = new SpecialFolderCache;
  return *cache;
}

// folder is taken by value, so the caller's path is not changed.
GPathName Below(GPathName folder, const char* name) {
  folder.AppendText(GString(name));
  return folder;
}

// Removes the item at path with remove (which returns a status), unlocking a
// locked item first and locking it again when the removal fails. True when
// it was removed, false when it was gone already; other failures are thrown.
template <typename Remove>
bool RemoveUnlocking(GPathName& path, Remove remove) {
  bool unlocked = false;
  if (GFileSystem::GetLockState(path) == GFileSystem::kItemLocked) {
    GFileSystem::SetLocked(path, false);
    // unlocked records that this call changed the lock, so only that change is undone on failure.
    unlocked = true;
  }
  // A missing item answers false below without being locked again.
  const int status = remove();
  // The removal changed the item, so a cached reference to it is not reused.
  path.DropCachedFSRef();
  if (status == kNoErr)
    return true;
  if (status == kFnfErr)
    return false;
  if (unlocked) {
    try {
      GFileSystem::SetLocked(path, true);
    } catch (...) {
      // The deletion's own failure is the one to report.
    }
  }
  ConvertOSErr(status);
  return false;
}

// Removes the file at path; while it is busy, removes its name directly and
// else retries for 1 to 30 seconds by its size. The last status.
int RemoveRetryingWhileBusy(GPathName& path) {
  // A first plain removal; any outcome but busy is returned as it is.
  int status = RemoveItem(path, false);
  if (status != kFBsyErr)
    return status;
  GPathName second;
  // When UnlinkOrTrash succeeds the busy item needs no wait; otherwise the size and the retries
  // below work on second, the path it reports.
  if (GFileSystem::UnlinkOrTrash(path, second))
    return kNoErr;
  int64_t size = 0;
  {
    GExceptionLocation location(second);
    GFileBase<PMacFileImp> file(second, false);
    // The block ends the file object before the retries start; the size it reads sets the limit.
    size = file.GetSize();
  }
  // Patience grows with the size: 0.5 microseconds a byte, 1 to 30 seconds.
  double limit = static_cast<double>(size) * 5e-7;
  if (!(limit < 30.0))
    limit = 30.0;
  if (limit < 1.0)
    limit = 1.0;
  GStopwatch watch;
  watch.Start();
  // Retries every 50 milliseconds until the item is no longer busy or the limit passes; the last
  // attempt's status is returned, so a timeout reports busy.
  while (watch.GetElapsed() < limit) {
    status = RemoveItem(second, false);
    if (status != kFBsyErr)
      break;
    SleepMilliseconds(50);
  }
  return status;
}

}  // namespace

// Queries built on others.

bool GFileSystem::IsPackage(const GPathName& path) {
  GExceptionLocation location(path);
  GPathName target;
  GPathUseScope scope(target);
  ResolveAlias(path, target);
  if (!IsFolder(target))
    return false;
  // The extension of path itself decides, not that of the resolved target: a folder named Foo.app
  // is a package at once.
  const GString extension = path.GetExtension();
  for (const char* packageExtension : {"app", "bundle", "pkg", "mpkg"}) {
    if (extension == GString(packageExtension))
      return true;
  }
  // Any other folder counts when it holds a file at Contents/PkgInfo.
  GPathName info(path);
  info.AppendText(GString("Contents"));
  info.AppendText(GString("PkgInfo"));
  return IsFile(info);
}

int GFileSystem::GetTargetLockState(const GPathName& path) {
  GExceptionLocation location(path);
  GPathName target;
  GPathUseScope scope(target);
  ResolveAlias(path, target);
  return GetLockState(target);
}

GFileType GFileSystem::GetFileType(const GPathName& path) {
  GExceptionLocation location(path);
  if (IsFile(path) || IsFolder(path)) {
    // Type and creator codes are not kept on disk: the extension decides.
    GPathName target;
    GPathUseScope scope(target);
    ResolveAlias(path, target);
  }
  // Found by the extension of path itself, whatever the resolved target is named.
  return *GFileType::FindByExtension(path.GetExtension());
}

// Changes built on others.

bool GFileSystem::CreateFileWithType(GPathName& path, const GFileType* type, bool setExtension) {
  // With setExtension false the leaf name is kept as given.
  if (setExtension && type != nullptr)
    path.SetExtension(type->GetExtension());
  // The type's codes are not kept on disk.
  return CreateFile(path);
}

bool GFileSystem::DeleteFile(GPathName& path) {
  GPathUseScope scope(path);
  GExceptionLocation location(path);
  // A file is deleted with retries; a folder throws, and a path with nothing there answers false.
  if (IsFile(path))
    return DeleteFileRetrying(path);
  if (IsFolder(path))
    throw GSimpleException(kMsgIsFolder);
  return false;
}

bool GFileSystem::DeleteFileRetrying(GPathName& path) {
  GPathUseScope scope(path);
  return RemoveUnlocking(path, [&] { return RemoveRetryingWhileBusy(path); });
}

bool GFileSystem::DeleteFolder(GPathName& path) {
  GPathUseScope scope(path);
  GExceptionLocation location(path);
  if (IsFolder(path)) {
    // An alias to a folder is removed like a file, so the alias goes and its target stays.
    if (IsAlias(path))
      return DeleteFileRetrying(path);
    // A real folder is removed with RemoveItem's folder form, unlocked first when locked.
    return RemoveUnlocking(path, [&] { return RemoveItem(path, true); });
  }
  if (IsFile(path))
    throw GSimpleException(kMsgNotAFolder);
  return false;
}

void GFileSystem::CopyFile(const GPathName& path,
                           const GPathName& destFolder,
                           GPathName& destPath,
                           bool overwrite,
                           bool resolveSourceAlias) {
  GPathName source(path);
  GPathUseScope sourceScope(source);
  // source may become the resolved target, but the new name always comes from path's own leaf.
  if (resolveSourceAlias)
    ResolveAlias(path, source);
  GPathName folder(destFolder);
  GPathUseScope folderScope(folder);
  if (IsAlias(destFolder))
    ResolveAlias(destFolder, folder);
  destPath = folder;
  destPath.AppendText(path.GetLeafName());
  GPathUseScope destScope(destPath);

  if (IsFile(destPath)) {
    if (!overwrite)
      throw GSimpleException(kMsgFileExists);
    // Deleting the destination first would destroy the source.
    if (IsSameItem(source, destPath))
      throw GSimpleException(kMsgFileExists);
    DeleteFile(destPath);
  }

  const GFileType type = GetFileType(source);
  // created records whether this call made the file; only then is it removed on failure below.
  const bool created = CreateFileWithType(destPath, &type, false);
  try {
    CopyForks(source, destPath);
    GDateTime date;
    GetCreationDate(source, date);
    SetCreationDate(destPath, date);
    GetModificationDate(source, date);
    SetModificationDate(destPath, date);
    // Dates and mode are copied after the data; SetCreationDate resolves and checks the target but
    // stores no date.
    SetPOSIXMode(destPath, GetPOSIXMode(source));
  } catch (...) {
    // A file this call did not create is left as it is; the original exception is rethrown.
    if (created) {
      GPathName removed;
      UnlinkOrTrash(destPath, removed);
    }
    throw;
  }
}

void GFileSystem::SetTargetPermissions(const GPathName& path,
                                       int classes,
                                       bool read,
                                       bool write,
                                       bool execute) {
  GExceptionLocation location(path);
  CheckLinkOwners(path);
  GPathName target;
  GPathUseScope scope(target);
  ResolveAlias(path, target);
  SetPermissions(target, classes, read, write, execute);
}

void GFileSystem::CopyTargetPermissions(const GPathName& path, const GPathName& dest) {
  GExceptionLocation location(kMsgCopyingPermissionsContext, path, dest);
  // Only the destination's link owners are checked; both ends are then resolved to their targets.
  CheckLinkOwners(dest);
  GPathName source;
  GPathUseScope sourceScope(source);
  ResolveAlias(path, source);
  GPathName destination;
  GPathUseScope destScope(destination);
  ResolveAlias(dest, destination);
  CopyPermissions(source, destination);
}

void GFileSystem::SetTargetLocked(const GPathName& path, bool locked) {
  GExceptionLocation location(path);
  GPathName target;
  GPathUseScope scope(target);
  ResolveAlias(path, target);
  SetLocked(target, locked);
}

void GFileSystem::SetCreationDate(const GPathName& path, const GDateTime& date) {
  GExceptionLocation location(path);
  GPathName target;
  GPathUseScope scope(target);
  ResolveAlias(path, target);
  // Throws when the resolved target cannot be reached, so a missing item still reports an error.
  target.GetFSRefOrThrow();
  // Creation dates are kept by the file system alone and cannot be set.
  UTCDateTime converted;
  ToUTCDateTime(date, converted);
}

// Special folders and locations.

GPathName GFileSystem::GetSpecialFolder(int id) {
  const unsigned key = static_cast<unsigned>(id);
  SpecialFolderCache& cache = Cache();
  // The lock is held while a folder is computed, so that each id is computed
  // once; it is recursive, as folders below kResources ask for it.
  GMutexLocker lock(cache.mutex);
  // Looked up again after ComputeSpecialFolder, which inserts the path under the same recursive
  // lock.
  const GPathName* found = cache.folders.FindValue(key);
  if (found == nullptr) {
    ComputeSpecialFolder(key);
    found = cache.folders.FindValue(key);
  }
  if (found == nullptr)
    throw GSimpleException(kMsgNotFound);
  // A copy is returned, so callers never change the cached path.
  return GPathName(*found);
}

void GFileSystem::ComputeSpecialFolder(unsigned id) {
  GPathName path;
  switch (static_cast<int>(id)) {
    case special_folder::kSystem:
    case special_folder::kSystemToo:
      GetSystemFolder(path);
      break;
    case special_folder::kModule:
      GetModuleBundlePath(path);
      break;
    case special_folder::kApplication:
      GetApplicationPath(path);
      break;
    case special_folder::kUserPreferences:
      GetUserPreferencesFolder(path);
      break;
    case special_folder::kLocalPreferences:
      GetLocalPreferencesFolder(path);
      break;
    case special_folder::kTemporary:
      PMachOPathNameImp::GetTemporaryFolder(path);
      break;
    case special_folder::kCMaps:
      // Re-enters GetSpecialFolder on the same thread while the lock is held, which is why the
      // mutex must be recursive.
      path = Below(GetSpecialFolder(special_folder::kResources), "CMap");
      break;
    case special_folder::kResources:
      GetResourcesFolder(path);
      break;
    case special_folder::kFontMetrics:
      path = Below(GetSpecialFolder(special_folder::kResources), "FontMetrics");
      break;
    case special_folder::kLanguages:
      path = Below(GetSpecialFolder(special_folder::kResources), "lng");
      break;
    case special_folder::kICCProfiles:
      path = Below(GetSpecialFolder(special_folder::kResources), "ICC");
      break;
    case special_folder::kLocalSharedPreferences:
      GetLocalPreferencesFolder(path);
      path.AppendText(GString("Corvane Prefs Folder"));
      break;
    case special_folder::kUserSharedPreferences:
      GetUserPreferencesFolder(path);
      path.AppendText(GString("Corvane Prefs Folder"));
      break;
    default:
      break;  // names no folder: the empty path is kept
  }
  SpecialFolderCache& cache = Cache();
  GMutexLocker lock(cache.mutex);
  // Inserted even when empty, so an unknown id is computed once and then answers the empty path;
  // if a branch above throws, nothing is cached and the next call tries again.
  cache.folders.Insert(id, path);
}

void GFileSystem::ClearSpecialFolderCache() {
  SpecialFolderCache& cache = Cache();
  GMutexLocker lock(cache.mutex);
  // The next query of each id computes it afresh.
  cache.folders.Clear();
}

void GFileSystem::SetApplicationPathForTesting(const GPathName& path) {
  SpecialFolderCache& cache = Cache();
  GMutexLocker lock(cache.mutex);
  cache.applicationPathForTesting = path;
  // kApplication is recomputed from the new path at its next query.
  cache.folders.Clear();
}

bool GFileSystem::DeleteNoThrow(const GPathName& path) {
  try {
    GPathName copy(path);
    copy.CheckValid();
    // True also when nothing was at path; only a GException turns into false, other exceptions
    // pass through.
    DeleteFile(copy);
    return true;
  } catch (const GException&) {
    return false;
  }
}

// True when path names an executable directly in bundle's Contents/MacOS: bundle /x/A.app and path
// /x/A.app/Contents/MacOS/A match, while a non-app bundle or an empty leaf name never does.
bool BundleExecutableMatches(const GPathName& bundle, const GPathName& path) {
  if (bundle.GetExtension() != GString("app"))
    return false;
  if (path.GetLeafName().IsEmpty())
    return false;
  GPathName executables = Below(Below(bundle, "Contents"), "MacOS");
  return path.GetParent().GetPath() == executables.GetPath();
}

void GetApplicationPath(GPathName& outPath) {
  {
    SpecialFolderCache& cache = Cache();
    GMutexLocker lock(cache.mutex);
    // Read under the lock, which is released before the platform queries below.
    if (!cache.applicationPathForTesting.IsEmpty()) {
      outPath = cache.applicationPathForTesting;
      return;
    }
  }
  GPathName bundle;
  PMachOPathNameImp::GetMainBundleFolder(bundle);
  GPathName executable;
  GetProcessExecutablePath(executable);
  // The bundle when the executable sits inside its Contents/MacOS, else the executable itself.
  outPath = BundleExecutableMatches(bundle, executable) ? bundle : executable;
}

void GetModuleBundlePath(GPathName& outPath) {
  // There is no registry of bundles to look another bundle up in.
  if (!GetBundleIdentifier().IsEmpty())
    throw GSimpleException(kMsgBundleNotFound);
  GetProcessExecutablePath(outPath);
  if (outPath.IsEmpty())
    GetApplicationPath(outPath);
}

void GetResourcesFolder(GPathName& outPath) {
  // Cleared first, so outPath is empty when the throw below is taken.
  outPath.Clear();
  if (!GetBundleIdentifier().IsEmpty())
    throw GSimpleException(kMsgBundleNotFound);
  GPathName bundle;
  PMachOPathNameImp::GetMainBundleFolder(bundle);
  GPathName executable;
  GetProcessExecutablePath(executable);
  // A bundled executable finds Resources under Contents; otherwise Resources sits directly in the
  // main bundle folder.
  if (BundleExecutableMatches(bundle, executable)) {
    outPath = Below(Below(bundle, "Contents"), "Resources");
  } else {
    outPath = Below(bundle, "Resources");
  }
}

void GetDebugFolder(GPathName& outPath) {
  outPath = GPathName("/tmp");
  // When /tmp is a file its leaf is replaced, giving a sibling named CorvaneDebug; otherwise the
  // folder goes inside /tmp.
  if (GFileSystem::IsFile(outPath)) {
    outPath.SetLeafName(GString("CorvaneDebug"));
  } else {
    outPath.AppendText(GString("CorvaneDebug"));
  }
}
