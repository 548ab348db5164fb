// GPathName on Linux: references (absolute path texts checked with lstat),
// use scopes, volumes under "/Volumes" and the fixed folders.
#include "GPathName.h"

#include <string>

#include "ConvertOSErr.h"
#include "GArray.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFileSystemPrivate.h"
#include "GFrameworkMessageIds.h"
#include "PFileManager.h"

// GCC 12 takes std::string concatenation here for an overlapping memcpy in
// optimised builds: its known -Wrestrict false positive (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

using file_system_internal::FromSystemText;
using file_system_internal::ToSystemText;

namespace {

// The volumes folder with its trailing slash, so its length (9) is also the index where a volume
// name starts.
constexpr char kVolumesFolder[] = "/Volumes/";
constexpr size_t kVolumesFolderLength = sizeof kVolumesFolder - 1;

// GetVolumeRootLength on UTF-8 bytes ('/' is a single byte in UTF-8, so the
// boundaries agree with the UTF-16 ones).
size_t VolumeRootBytes(const std::string& text) {
  // Returns 0 for a relative path and 1 when only the leading slash is the root. Under the volumes
  // folder it returns the index of the slash that ends the volume name: "/Volumes/Data/a" gives
  // 13, "/Volumes/Data" gives 13 (its size), "/usr" gives 1.
  if (text.empty() || text[0] != '/')
    return 0;
  // At least one byte must follow "/Volumes/" to name a volume; "/Volumes/" alone counts as an
  // ordinary folder below "/".
  if (text.size() < kVolumesFolderLength + 1)
    return 1;
  if (text.compare(0, kVolumesFolderLength, kVolumesFolder) != 0)
    return 1;
  size_t end = text.find('/', kVolumesFolderLength);
  return end == std::string::npos ? text.size() : end;
}

// The reference of a folder that must exist, the last link followed (a
// volume root, the current folder).
int FolderRef(const std::string& path, FSRef& out) {
  // The last link is followed (true). Nothing here checks that the item is a folder; only its
  // existence is asked.
  PFileInfo info;
  int err = PFileManager::GetInfo(path.c_str(), true, &info);
  if (err != kNoErr)
    return err;
  out.path = path;
  out.info = info;
  return kNoErr;
}

// The mounted volume whose root folder is at path.
bool IsMountedVolume(const std::string& path) {
  PFileInfo info;
  return PFileManager::GetInfo(path.c_str(), true, &info) == kNoErr && info.IsFolder();
}

// The reference of rest (pieces joined by '/') below start; the last piece
// is not followed when it is a link.
int LookUp(const FSRef& start, const std::string& rest, FSRef& out) {
  if (rest.empty()) {
    out = start;
    return kNoErr;
  }
  std::string path = start.path;
  // Keeps "/" from becoming "//" when start is the root.
  if (path.empty() || path.back() != '/')
    path += '/';
  path += rest;
  PFileInfo info;
  // False leaves a final link unfollowed, so the reference names the link itself.
  int err = PFileManager::GetInfo(path.c_str(), false, &info);
  if (err != kNoErr)
    return err;
  out.path = std::move(path);
  out.info = info;
  return kNoErr;
}

void Replace(std::string& text, char from, char to) {
  for (char& c : text) {
    if (c == from)
      c = to;
  }
}

}  // namespace

const char PMachOPathNameImp::kBootVolumeName[] = "Root";

// The cache is freed only when this object owns it.
PMacPathNameImpBase::~PMacPathNameImpBase() {
  if (owned_)
    delete cachedRef_;
}

PMachOPathNameImp::~PMachOPathNameImp() = default;

// useCount_ counts nested use scopes. Only the outermost BeginUse drops the cache, so a scope
// starts from a fresh lookup and then keeps reusing it.
void PMachOPathNameImp::BeginUse() {
  if (useCount_++ == 0)
    DropCachedFSRef();
}

void PMachOPathNameImp::EndUse() {
  --useCount_;
}

GPathName& PMachOPathNameImp::DropCachedFSRef() {
  if (owned_)
    delete cachedRef_;
  cachedRef_ = nullptr;
  owned_ = true;
  return Self();
}

// Outside a use scope the cache is dropped on every call, so each call looks the path up again. On
// failure outErr holds the status, the half-made reference is freed and null is returned.
const FSRef* PMachOPathNameImp::GetFSRef(int& outErr) {
  if (useCount_ <= 0)
    DropCachedFSRef();
  if (cachedRef_ != nullptr) {
    outErr = kNoErr;
    return cachedRef_;
  }
  cachedRef_ = new FSRef;
  owned_ = true;
  outErr = PathToFSRef(Self().path_, *cachedRef_);
  if (outErr != kNoErr) {
    DropCachedFSRef();
    return nullptr;
  }
  return cachedRef_;
}

// Hands the status to ConvertOSErr and returns whatever GetFSRef produced, null when the lookup
// failed.
const FSRef* PMachOPathNameImp::GetFSRefOrThrow() {
  int err = kNoErr;
  const FSRef* ref = GetFSRef(err);
  ConvertOSErr(err);
  return ref;
}

void PMachOPathNameImp::SetFromFSRef(const FSRef& ref, bool setText) {
  // The text is rewritten when asked, or outside a use scope, where no reference is kept and the
  // text is its only record.
  if (setText || useCount_ <= 0) {
    GString text;
    // A reference to bytes that are no exact text is refused, not emptied.
    if (FSRefToPOSIXPath(&ref, text) == kBdNamErr)
      ConvertOSErr(kBdNamErr);
    Self().AssignPath(text);
  }
  // A reference is cached only inside a use scope.
  if (useCount_ <= 0)
    return;
  if (cachedRef_ != nullptr) {
    *cachedRef_ = ref;
  } else {
    cachedRef_ = new FSRef(ref);
  }
  owned_ = true;
}

// Empty text means the current folder, and relative text is looked up below it. Absolute text is
// split at the volume root: "/Volumes/Data/a/b" starts at "/Volumes/Data" with rest "a/b";
// "/usr/bin" starts at "/" with rest "usr/bin".
int PMachOPathNameImp::PathToFSRef(const GString& text, FSRef& outRef) {
  if (text.IsEmpty())
    return GetCurrentDirectory(outRef);
  std::string path;
  if (!ToSystemText(text, &path))
    return kBdNamErr;
  FSRef start;
  std::string rest;
  if (path[0] != '/') {
    int err = GetCurrentDirectory(start);
    if (err != kNoErr)
      return err;
    rest = path;
  } else {
    const size_t root = VolumeRootBytes(path);
    // With root 1 the slash is the root itself and stays out of rest. Otherwise the slash after
    // the volume name is skipped.
    rest = root < path.size() ? path.substr(root + (root == 1 ? 0 : 1)) : std::string();
    if (root == 1 && !rest.empty()) {
      // Only start.path is read by LookUp when rest is non-empty, so start.info can stay unset.
      start.path = "/";  // the root always exists: no need to ask
    } else {
      int err = FolderRef(path.substr(0, root), start);
      if (err != kNoErr)
        return err;
    }
  }
  return LookUp(start, rest, outRef);
}

int PMachOPathNameImp::LookUpComponents(const FSRef& start,
                                        const GArray<GString>& pieces,
                                        FSRef& outRef) {
  std::string rest;
  for (int i = 0; i < pieces.GetCount(); ++i) {
    std::string piece;
    // A piece holding '/' would add levels of its own, so it is refused rather than joined.
    if (!ToSystemText(pieces[i], &piece) || piece.find('/') != std::string::npos) {
      return kBdNamErr;
    }
    if (i > 0)
      rest += '/';
    rest += piece;
  }
  return LookUp(start, rest, outRef);
}

int PMachOPathNameImp::GetCurrentDirectory(FSRef& outRef) {
  std::string path;
  int err = PFileManager::GetCurrentFolder(&path);
  if (err != kNoErr)
    return err;
  GString text;
  // The conversion only checks that the folder's bytes are exact text; the result is not used.
  if (!FromSystemText(path, &text))
    return kBdNamErr;
  return FolderRef(path, outRef);
}

// Works like VolumeRootBytes but counts UTF-16 units of the text. The result is 0 for relative
// text, 1 for the plain root, or the unit index of the slash after the volume name.
int PMachOPathNameImp::GetVolumeRootLength(const GString& text) {
  GString copy(text);
  copy.MakeUnicode();
  const GBuffer& bytes = copy.GetBuffer();
  // Two bytes per UTF-16 unit.
  const int n = bytes.GetLength() / 2;
  const auto* u = reinterpret_cast<const uint16_t*>(bytes.GetData());
  if (n == 0 || u[0] != '/')
    return 0;
  if (n < static_cast<int>(kVolumesFolderLength) + 1)
    return 1;
  bool volumes = true;
  for (size_t i = 0; i < kVolumesFolderLength && volumes; ++i) {
    volumes = u[i] == static_cast<uint16_t>(kVolumesFolder[i]);
  }
  // Falls back to comparing the head in upper case only when the root volume reports itself as
  // case-insensitive.
  if (!volumes && IsCaseInsensitiveVolume(GString("/"))) {
    GString head = copy.Mid(0, static_cast<int>(kVolumesFolderLength));
    head.ToUpper();
    volumes = head == GString("/VOLUMES/");
  }
  if (!volumes)
    return 1;
  int end = copy.FindChar('/', static_cast<int>(kVolumesFolderLength));
  return end == -1 ? n : end;
}

bool PMachOPathNameImp::IsCaseInsensitiveVolume(const GString&) {
  return false;
}

int PMachOPathNameImp::FSRefToPOSIXPath(const FSRef* ref, GString& outText) {
  // kFnfErr for no reference or an empty path; kBdNamErr when the bytes are not exact text.
  if (ref == nullptr || ref->path.empty())
    return kFnfErr;
  return FromSystemText(ref->path, &outText) ? kNoErr : kBdNamErr;
}

// Builds a colon-separated path that starts with a volume name. "/usr/bin" becomes "Root:usr:bin",
// and "/Volumes/Data/a:b/c" on a mounted Data becomes "Data:a/b:c". Colons inside names turn into
// '/' because ':' is the separator.
int PMachOPathNameImp::FSRefToHFSPath(const FSRef* ref, GString& outText) {
  outText.Clear();
  if (ref == nullptr || ref->path.empty() || ref->path[0] != '/')
    return kFnfErr;
  const std::string& path = ref->path;
  std::string hfs = kBootVolumeName;
  size_t restStart = 1;
  size_t root = VolumeRootBytes(path);
  // An unmounted "/Volumes/X/a" stays under the boot volume as "Root:Volumes:X:a".
  if (root > 1 && IsMountedVolume(path.substr(0, root))) {
    hfs = path.substr(kVolumesFolderLength, root - kVolumesFolderLength);
    Replace(hfs, ':', '/');
    restStart = root;
  }
  size_t pos = restStart;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos)
      end = path.size();
    // Empty pieces from "//" or a trailing slash add nothing.
    if (end > pos) {
      std::string name = path.substr(pos, end - pos);
      Replace(name, ':', '/');
      hfs += ':';
      hfs += name;
    }
    pos = end + 1;
  }
  return FromSystemText(hfs, &outText) ? kNoErr : kBdNamErr;
}

// The boot volume's name maps to "/". Other names take '/' to ':', the reverse of FSRefToHFSPath.
// "." and ".." are refused because they would name the volumes folder or "/".
int PMachOPathNameImp::FindVolumeByName(const GString& name, FSRef& outRoot) {
  std::string volume;
  if (!ToSystemText(name, &volume) || volume.empty())
    return kNsvErr;
  if (volume == kBootVolumeName)
    return FolderRef("/", outRoot) == kNoErr ? kNoErr : kNsvErr;
  Replace(volume, '/', ':');
  if (volume == "." || volume == "..")
    return kNsvErr;
  std::string root = kVolumesFolder + volume;
  if (!IsMountedVolume(root))
    return kNsvErr;
  return FolderRef(root, outRoot) == kNoErr ? kNoErr : kNsvErr;
}

// An unknown name still gives "/Volumes/<name>" with '/' turned into ':', so a path can be built
// for a volume that is not mounted.
GString PMachOPathNameImp::GetVolumeMountPath(const GString& name) {
  if (name.IsEmpty())
    return GString();
  FSRef root;
  if (FindVolumeByName(name, root) != kNoErr) {
    GString folder(name);
    folder.ReplaceChar(0, '/', ':');
    GString path(kVolumesFolder);
    path.Append(folder);
    return path;
  }
  GString path;
  if (FSRefToPOSIXPath(&root, path) != kNoErr)
    throw GSimpleException(kMsgBadReference);
  return path;
}

// When the path resolves, the result is the last component of its colon-separated form: "/" gives
// "Root". Otherwise it is the text after the last '/', with ':' turned into '/'. When there is no
// '/', -1 + 1 gives 0 and the whole text.
GString PMachOPathNameImp::GetHFSName(const GString& posixText) {
  if (posixText.IsEmpty())
    return GString();
  FSRef ref;
  if (PathToFSRef(posixText, ref) != kNoErr) {
    GString text(posixText);
    text.MakeUnicode();
    const int n = text.GetBuffer().GetLength() / 2;
    GString leaf = text.Mid(text.ReverseFindChar('/', n - 1) + 1, -1);
    leaf.ReplaceChar(0, ':', '/');
    return leaf;
  }
  GString hfs;
  if (FSRefToHFSPath(&ref, hfs) != kNoErr)
    throw GSimpleException(kMsgBadReference);
  hfs.MakeUnicode();
  const int n = hfs.GetBuffer().GetLength() / 2;
  const int colon = hfs.ReverseFindChar(':', n - 1);
  return colon == -1 ? hfs : hfs.Mid(colon + 1, -1);
}

void PMachOPathNameImp::GetTemporaryFolder(GPathName& outPath) {
  outPath = GPathName("/tmp");
}

void PMachOPathNameImp::GetMainBundleFolder(GPathName& outPath) {
  std::string executable;
  // The executable's own path, which must be absolute.
  if (PFileManager::ReadLink("/proc/self/exe", &executable) != kNoErr || executable.empty() ||
      executable[0] != '/') {
    throw GSimpleException(kMsgApplicationRootNotFound);
  }
  GString text;
  if (!FromSystemText(executable, &text))
    ConvertOSErr(kBdNamErr);
  // For "/x", rfind gives 0 and the empty folder becomes "/".
  std::string folder = executable.substr(0, executable.rfind('/'));
  if (folder.empty())
    folder = "/";
  static const std::string kBundleTail = "/Contents/MacOS";
  // "/opt/X.app/Contents/MacOS/x" gives "/opt/X.app". Any other layout keeps the executable's
  // folder.
  if (folder.size() > kBundleTail.size() &&
      folder.compare(folder.size() - kBundleTail.size(), kBundleTail.size(), kBundleTail) == 0) {
    std::string bundle = folder.substr(0, folder.size() - kBundleTail.size());
    if (bundle.size() > 4 && bundle.compare(bundle.size() - 4, 4, ".app") == 0)
      folder = bundle;
  }
  FSRef ref;
  if (FolderRef(folder, ref) != kNoErr)
    throw GSimpleException(kMsgApplicationRootNotFound);
  outPath.SetFromFSRef(ref, true);
}
