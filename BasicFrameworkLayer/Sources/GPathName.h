// GPathName: the framework's path object, a normalised POSIX text with its
// platform side (the cached file-system reference, use scopes, volumes) and
// the conversions to the native, Windows, HFS and POSIX forms.
#pragma once

#include <cstdint>

#include "GString.h"

class GDateTime;
class GFileType;
class GPathName;
struct FSRef;

// The cache of a path's platform reference. A copy starts with an empty
// cache and no open use scope.
class PMacPathNameImpBase {
 public:
  PMacPathNameImpBase() = default;
  // Frees the cached reference when it is owned.
  virtual ~PMacPathNameImpBase();

 protected:
  PMacPathNameImpBase(const PMacPathNameImpBase&) {}
  PMacPathNameImpBase& operator=(const PMacPathNameImpBase&) { return *this; }

  int32_t useCount_ = 0;        // depth of the open use scopes
  bool owned_ = false;          // set whenever the cache is dropped or filled
  FSRef* cachedRef_ = nullptr;  // null when nothing is cached
};

// The platform side of GPathName. The reference of a path is its absolute
// text checked with lstat: symbolic links inside the path are followed, a
// link at its end is not. Volumes: the boot volume is "/" (named
// kBootVolumeName); "/Volumes/<name>" is a mounted volume when that folder
// exists; every volume is case-sensitive. Statuses are those of
// ConvertOSErr.h; the members that throw say so.
class PMachOPathNameImp : public PMacPathNameImpBase {
 public:
  static const char kBootVolumeName[];

  ~PMachOPathNameImp() override;

  // Use scopes: one file-system operation on the path. The outermost
  // BeginUse drops the cached reference, so each operation starts from the
  // file system's present state; EndUse must run on every way out.
  void BeginUse();
  void EndUse();

  // Frees the cached reference; returns the path.
  GPathName& DropCachedFSRef();
  // The path's reference, built once per use scope (rebuilt on every call
  // outside a scope). Null with outErr set when the lookup fails.
  const FSRef* GetFSRef(int& outErr);
  // As GetFSRef; a failure is thrown through ConvertOSErr.
  const FSRef* GetFSRefOrThrow();
  // Sets the text from ref (unnormalised) when setText is true or no scope is
  // open; inside a scope, ref becomes the cached reference. Throws 40004 when
  // ref's path is no exact text.
  void SetFromFSRef(const FSRef& ref, bool setText);

  // The reference of a text: the current folder for an empty text; relative
  // texts below the current folder.
  static int PathToFSRef(const GString& text, FSRef& outRef);
  // The reference of the item reached from start through pieces.
  static int LookUpComponents(const FSRef& start, const GArray<GString>& pieces, FSRef& outRef);
  // The current working folder's reference (kFnfErr when it was removed,
  // kBdNamErr when its path is no exact text).
  static int GetCurrentDirectory(FSRef& outRef);
  // Length in UTF-16 units of the part of text naming its volume root: 0 for
  // a relative text, 1 for "/", the whole "/Volumes/<name>" otherwise.
  static int GetVolumeRootLength(const GString& text);
  // False: every volume is case-sensitive.
  static bool IsCaseInsensitiveVolume(const GString& text);
  // The absolute text of a reference; kFnfErr for null, kBdNamErr when the
  // path is no exact text.
  static int FSRefToPOSIXPath(const FSRef* ref, GString& outText);
  // The HFS path of a reference: the volume name, then the names below it
  // joined with ':' ('/' in a name for ':'); a volume root gives its name.
  static int FSRefToHFSPath(const FSRef* ref, GString& outText);
  // The root of the mounted volume of that name; kNsvErr when none is.
  static int FindVolumeByName(const GString& name, FSRef& outRoot);
  // Where the volume of that name is mounted; "/Volumes/<name>" (with ':'
  // for '/') when none is. Throws 40038 when a mounted root yields no path.
  static GString GetVolumeMountPath(const GString& name);
  // The HFS name of the item at a POSIX text (a volume root: the volume's
  // name); for a missing item its last piece with '/' for ':'. Throws 40038
  // when an existing item yields no name.
  static GString GetHFSName(const GString& posixText);

  void ToPlatformPathText(const GString& in, GString& out) const;
  void FromPlatformPathText(const GString& in, GString& out) const;

  // "/tmp", without asking the platform.
  static void GetTemporaryFolder(GPathName& outPath);
  // The application bundle B when the executable is
  // B/Contents/MacOS/<name> and B ends in ".app", else the executable's
  // folder. Throws 40069 when the executable cannot be found, 40004 when its
  // path is no exact text.
  static void GetMainBundleFolder(GPathName& outPath);

  // Text queries.
  // The two texts are equal ignoring case.
  bool Compare(const GPathName& other) const;
  // The unit index after the last '/', 0 without '/'; -1 for an empty text
  // or one ending in '/'.
  int GetLeafIndex() const;
  // Relative: empty or not beginning with '/'.
  bool IsRelative() const;
  bool IsAbsolute() const;
  // Length of a volume prefix in front of the root separator: always 0.
  int GetVolumePrefixLength() const;

 protected:
  PMachOPathNameImp() = default;
  PMachOPathNameImp(const PMachOPathNameImp& other) = default;
  PMachOPathNameImp& operator=(const PMachOPathNameImp& other) = default;

 private:
  GPathName& Self();
  const GPathName& Self() const;
};

// A path as text in POSIX form, kept normalised by the ordinary setters.
// Normalising drops "." pieces, a ".." with the piece before it (not an
// empty one or ".."), and every trailing '/' but the root; it is stable.
// Text that cannot name an item exactly (it does not convert to UTF-16
// exactly, a UTF-8 text not in normalisation form C, or it holds a NUL) is
// refused with GSimpleException 40004 by the constructors and setters that
// normalise, which then leave the path unchanged. One object is used by one
// thread at a time; copies share nothing.
class GPathName : public PMachOPathNameImp {
 public:
  // The empty path.
  GPathName();
  // The text, normalised. A C string is read as ASCII.
  explicit GPathName(const GString& text);
  explicit GPathName(const char* text);
  // Copies the text only.
  GPathName(const GPathName& other);
  ~GPathName() override;

  // Copies the other text unchanged and drops the cached reference; the use
  // counter stays.
  GPathName& operator=(const GPathName& other);

  virtual const GString& GetPath() const;
  // Stores the text as it is: no normalising, the cache left alone.
  virtual void AssignPath(const GString& text);
  // Drops the cached reference, stores the text and normalises it.
  virtual void SetPath(const GString& text);
  // Internal to native text and back: the POSIX form on this platform.
  virtual void ToPlatformPath(const GString& in, GString& out) const;
  virtual void FromPlatformPath(const GString& in, GString& out) const;
  // The path text (read by message formatting).
  virtual const GString& GetPathText() const;
  // "." for an empty text, else every '/' as '\'.
  virtual void ToWindowsPath(const GString& in, GString& out) const;
  // Drops a leading "\\?\" (or "\\?\UNC" before '\'), then every '\' as
  // '/'; not normalised.
  virtual void FromWindowsPath(const GString& in, GString& out) const;
  // HFS form: volume name first, ':' separators, ':' in names shown as '/'.
  // Passes on 40038 from the volume look-ups.
  virtual void ToHFSPath(const GString& in, GString& out) const;
  virtual void FromHFSPath(const GString& in, GString& out) const;
  virtual void ToPOSIXPath(const GString& in, GString& out) const;
  virtual void FromPOSIXPath(const GString& in, GString& out) const;
  // The normalised form of a text.
  virtual GString NormalizePath(const GString& text) const;

  // Empties the text and drops the cached reference.
  void Clear();
  bool IsEmpty() const;
  // Throws GSimpleException 40068 for a relative (or empty) path.
  void CheckValid() const;

  // The first n units as a new path: -1 the whole path, 1 the root, below
  // 2 the empty path, otherwise n - 1 units (the separator before a leaf is
  // dropped).
  GPathName GetPrefix(int n) const;
  // The folder holding the leaf; "/" and the empty path are their own
  // parents.
  GPathName GetParent() const;
  // The text after the last '/', in native form; empty for "/" and "".
  GString GetLeafName() const;
  // The text after the leaf's last '.', unless that '.' begins or ends it.
  GString GetExtension() const;
  // The leaf up to its last '.' (unless the leaf begins with it).
  GString GetLeafNameWithoutExtension() const;
  // This path with a relative one appended (throws 40066 for an absolute
  // one).
  GPathName operator+(const GPathName& relative) const;
  GString GetPlatformPath() const;
  GString GetHFSPath() const;

  void SetPlatformPath(const GString& native);
  // Appends one segment after a '/' and normalises; an empty segment
  // changes nothing.
  void AppendText(const GString& segment);
  // AppendText of a relative path's text; an absolute one throws
  // GSimpleException 40066 and leaves the path unchanged.
  GPathName& Append(const GPathName& relative);
  // Replaces the leaf (the root stays; an empty path becomes the name).
  void SetLeafName(const GString& name);
  // Replaces or adds the leaf's extension; nothing for an empty leaf.
  void SetExtension(const GString& extension);

  // File-system operations on the item this path names; each forwards to
  // the GFileSystem operation of the same name (see GFileSystem.h for the
  // contracts and the exceptions they throw).
  bool IsFile() const;
  bool IsFolder() const;
  bool IsAlias() const;
  int ResolveAlias(GPathName& target, bool* wasAlias) const;
  bool ResolveAlias(GPathName& target) const;
  bool IsInvisible() const;
  bool IsPackage() const;
  bool IsBusy() const;
  int GetVolumeRefNum() const;
  int GetLockState() const;
  int GetTargetLockState() const;
  uint16_t GetPOSIXMode() const;
  void GetCreationDate(GDateTime& out) const;
  void GetModificationDate(GDateTime& out) const;
  GFileType GetFileType() const;
  bool CreateFolder();
  bool CreateFile();
  bool CreateFileWithType(const GFileType* type, bool setExtension);
  bool DeleteFile();
  bool DeleteFileRetrying();
  bool DeleteFolder();
  bool UnlinkOrTrash(GPathName& second) const;
  void Rename(const GString& newName, const GFileType* type, bool setExtension);
  void CopyFile(const GPathName& destFolder,
                GPathName& destPath,
                bool overwrite,
                bool resolveSourceAlias) const;
  void CopyForks(const GPathName& dest) const;
  void SetPermissions(int classes, bool read, bool write, bool execute) const;
  void SetTargetPermissions(int classes, bool read, bool write, bool execute) const;
  void SetPOSIXMode(uint16_t mode) const;
  void CopyPermissions(const GPathName& dest) const;
  void CopyTargetPermissions(const GPathName& dest) const;
  void SetLocked(bool locked) const;
  void SetTargetLocked(bool locked) const;
  void SetCreationDate(const GDateTime& date) const;
  void SetModificationDate(const GDateTime& date) const;
  void CreateUniqueName(int kind,
                        GPathName& outPath,
                        const GFileType* type = nullptr,
                        bool setExtension = false) const;
  bool DeleteNoThrow() const;

  // Folder operations (GPathName_Folders.cpp). Item flags: 1 plain files,
  // 2 folders, 4 aliases (symbolic links), 8 invisible items too. A link is
  // never followed: it is deleted or copied as what it names only as said.

  // Deletes the folder's children allowed by deleteFlags; descendFlags 2
  // empties sub-folders first (8: invisible ones too); a ".DS_Store" file
  // goes whatever the flags; a link goes as a link when deleteFlags has 4.
  // True when every child is gone; false when one stays or a folder could
  // not be read. Primitives' failures are thrown.
  bool DeleteFolderContents(uint32_t deleteFlags, uint32_t descendFlags) const;
  // Deletes the folder's contents as above, then the folder; a link to a
  // folder is deleted as a link. False when the path is no folder or the
  // folder stays.
  bool DeleteFolderTree(uint32_t deleteFlags, uint32_t descendFlags) const;
  // Copies this folder into destParent (created when missing) under its
  // leaf name, which newFolder receives: files (links resolved), sub-folders
  // (links to folders become folders), then the dates, permissions and lock.
  // Special files (device nodes, FIFOs, sockets) are never read: each is
  // made anew with the same kind, device and mode where the file system
  // allows (as root a device node too), and skipped where it refuses (a
  // device node for any other user); the rest of the tree is copied.
  // 40065 when the folder exists there and merge is off; 40017 when the
  // destination lies inside this folder or the tree loops back on itself.
  void CopyFolderTree(const GPathName& destParent, GPathName& newFolder, bool merge) const;
  static GPathName GetSpecialFolder(int id);
  static void ComputeSpecialFolder(unsigned id);
  static void ClearSpecialFolderCache();

 private:
  friend class PMachOPathNameImp;

  void Normalize();
  // The text as UTF-16 units (the text is converted in place).
  const uint16_t* Units(int* count) const;

  // Converted to UTF-16 in place by the character-level queries.
  mutable GString path_;
};

// Opens a use scope on a path for the lifetime of the guard.
class GPathUseScope {
 public:
  explicit GPathUseScope(GPathName& path) : path_(path) { path_.BeginUse(); }
  ~GPathUseScope() { path_.EndUse(); }
  GPathUseScope(const GPathUseScope&) = delete;
  GPathUseScope& operator=(const GPathUseScope&) = delete;

 private:
  GPathName& path_;
};
