// GFileSystem, the generic parts: the special-folder cache and the locations
// derived from other locations, and the path services.
#include "GFileSystem.h"

#include "GEncoding.h"
#include "GException.h"
#include "GFileSystemPrivate.h"
#include "GHashTable.h"
#include "GMutex.h"
#include "GPlatformUtilities.h"

namespace file_system_internal {

bool IsExactText(const GString& text) {
  if (text.IsEmpty())
    return true;
  GEncoding* encoding = text.GetEncoding();
  const GBuffer* units = &text.GetBuffer();
  GBuffer converted;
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
  for (int i = 0; i + 1 < units->GetLength(); i += 2) {
    if (data[i] == 0 && data[i + 1] == 0)
      return false;
  }
  return true;
}

bool ToSystemText(const GString& text, std::string* out) {
  GBuffer bytes;
  if (text.GetBytes(bytes, GUTF8Encoding::Get()) != GEncoding::kComplete)
    return false;
  // A UTF-8 text is copied, not converted: its bytes are checked here.
  if (text.GetEncoding() == GUTF8Encoding::Get() &&
      !GString::IsValidInEncoding(bytes, GUTF8Encoding::Get())) {
    return false;
  }
  out->assign(bytes.GetData() != nullptr ? bytes.GetData() : "",
              static_cast<size_t>(bytes.GetLength()));
  return out->find('\0') == std::string::npos;
}

bool ToSystemPath(const GPathName& path, std::string* out) {
  return ToSystemText(path.GetPlatformPath(), out);
}

bool FromSystemText(const std::string& bytes, GString* out) {
  GString text(bytes, GUTF8Encoding::Get());
  if (!IsExactText(text))
    return false;
  *out = text;
  return true;
}

}  // namespace file_system_internal

namespace {

constexpr int kNotFound = 40010;
constexpr int kBundleNotFound = 40070;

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

GPathName Below(GPathName folder, const char* name) {
  folder.AppendText(GString(name));
  return folder;
}

}  // namespace

GPathName GFileSystem::GetSpecialFolder(int id) {
  const unsigned key = static_cast<unsigned>(id);
  SpecialFolderCache& cache = Cache();
  // The lock is held while a folder is computed, so that each id is computed
  // once; it is recursive, as folders below id 11 ask for 11.
  GMutexLocker lock(cache.mutex);
  const GPathName* found = cache.folders.FindValue(key);
  if (found == nullptr) {
    ComputeSpecialFolder(key);
    found = cache.folders.FindValue(key);
  }
  if (found == nullptr)
    throw GSimpleException(kNotFound);
  return GPathName(*found);
}

void GFileSystem::ComputeSpecialFolder(unsigned id) {
  GPathName path;
  switch (static_cast<int>(id)) {
    case -7:
    case -1:
      GetSystemFolder(path);
      break;
    case -6:
      GetModuleBundlePath(path);
      break;
    case -5:
      GetApplicationPath(path);
      break;
    case -4:
      GetUserPreferencesFolder(path);
      break;
    case -3:
      GetLocalPreferencesFolder(path);
      break;
    case -2:
      PMachOPathNameImp::GetTemporaryFolder(path);
      break;
    case 7:
      path = Below(GetSpecialFolder(11), "CMap");
      break;
    case 11:
      GetResourcesFolder(path);
      break;
    case 21:
      path = Below(GetSpecialFolder(11), "FontMetrics");
      break;
    case 22:
      path = Below(GetSpecialFolder(11), "lng");
      break;
    case 23:
      path = Below(GetSpecialFolder(11), "ICC");
      break;
    case 33:
      GetLocalPreferencesFolder(path);
      path.AppendText(GString("Corvane Prefs Folder"));
      break;
    case 35:
      GetUserPreferencesFolder(path);
      path.AppendText(GString("Corvane Prefs Folder"));
      break;
    default:
      break;  // names no folder: the empty path is kept
  }
  SpecialFolderCache& cache = Cache();
  GMutexLocker lock(cache.mutex);
  cache.folders.Insert(id, path);
}

void GFileSystem::ClearSpecialFolderCache() {
  SpecialFolderCache& cache = Cache();
  GMutexLocker lock(cache.mutex);
  cache.folders.Clear();
}

void GFileSystem::SetApplicationPathForTesting(const GPathName& path) {
  SpecialFolderCache& cache = Cache();
  GMutexLocker lock(cache.mutex);
  cache.applicationPathForTesting = path;
  cache.folders.Clear();
}

bool GFileSystem::DeleteNoThrow(const GPathName& path) {
  try {
    GPathName copy(path);
    copy.CheckValid();
    DeleteFile(copy);
    return true;
  } catch (const GException&) {
    return false;
  }
}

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
    if (!cache.applicationPathForTesting.IsEmpty()) {
      outPath = cache.applicationPathForTesting;
      return;
    }
  }
  GPathName bundle;
  PMachOPathNameImp::GetMainBundleFolder(bundle);
  GPathName executable;
  GetProcessExecutablePath(executable);
  outPath = BundleExecutableMatches(bundle, executable) ? bundle : executable;
}

void GetModuleBundlePath(GPathName& outPath) {
  // There is no registry of bundles to look another bundle up in.
  if (!GetBundleIdentifier().IsEmpty())
    throw GSimpleException(kBundleNotFound);
  GetProcessExecutablePath(outPath);
  if (outPath.IsEmpty())
    GetApplicationPath(outPath);
}

void GetResourcesFolder(GPathName& outPath) {
  outPath.Clear();
  if (!GetBundleIdentifier().IsEmpty())
    throw GSimpleException(kBundleNotFound);
  GPathName bundle;
  PMachOPathNameImp::GetMainBundleFolder(bundle);
  GPathName executable;
  GetProcessExecutablePath(executable);
  if (BundleExecutableMatches(bundle, executable)) {
    outPath = Below(Below(bundle, "Contents"), "Resources");
  } else {
    outPath = Below(bundle, "Resources");
  }
}

void GetDebugFolder(GPathName& outPath) {
  outPath = GPathName("/tmp");
  if (GFileSystem::IsFile(outPath)) {
    outPath.SetLeafName(GString("CorvaneDebug"));
  } else {
    outPath.AppendText(GString("CorvaneDebug"));
  }
}
