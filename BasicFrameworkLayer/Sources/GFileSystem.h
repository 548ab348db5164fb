// GFileSystem: what paths name on disk. Queries about items, the changes
// made to them, unique names, and the special folders and program locations
// with their process-wide cache.
#pragma once

#include <cstdint>

#include "GPathName.h"
#include "GSpecialFolderIds.h"

class GDateTime;
class GFileType;
class GString;

// A moment as the file system stores it: seconds and nanoseconds since
// 1 January 1970, UTC.
struct UTCDateTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// The file-system operations on paths. Every operation opens a use scope on
// each path it works with and an exception context naming the path, so that
// a failure's full message names it. Paths must be absolute: a relative one
// fails as its lookup does. Statuses become exceptions through ConvertOSErr.
//
// Linux meaning of the catalog's notions: an alias is a symbolic link (links
// inside a path are followed, a link at its end is not); an invisible item
// has a leading dot; "locked" is the immutable attribute; a volume is a
// mounted file system, locked by software when mounted read-only; creation
// dates are birth times where the file system keeps them (else the
// modification time) and cannot be set; type and creator codes are not kept
// on disk.
class GFileSystem {
 public:
  // Lock states of GetLockState.
  static constexpr int kWritable = 1;
  static constexpr int kItemLocked = 2;
  static constexpr int kVolumeHardwareLocked = 3;
  static constexpr int kVolumeSoftwareLocked = 4;

  // Queries.

  // A file: anything but a folder, reached through links; a broken link is a
  // file itself. A missing item or a path through a file gives false.
  static bool IsFile(const GPathName& path);
  // A folder, reached through links. A missing item gives false.
  static bool IsFolder(const GPathName& path);
  // The item itself is a symbolic link. A missing item gives false.
  static bool IsAlias(const GPathName& path);
  // target becomes the canonical path of the item at the end of path's link
  // chain (the item itself when it is no link). A broken link clears target
  // and reports -43; a chain ending at bytes that are no exact text reports
  // -37. Other failures leave target unchanged. Never throws for
  // a platform status: it is returned.
  static int ResolveAlias(const GPathName& path, GPathName& target, bool* wasAlias);
  // As above; a failure is thrown. Returns whether path was a link.
  static bool ResolveAlias(const GPathName& path, GPathName& target);
  // The leaf begins with '.'.
  static bool IsInvisible(const GPathName& path);
  // A folder (through links) whose extension is "app", "bundle", "pkg" or
  // "mpkg", or which holds a file Contents/PkgInfo.
  static bool IsPackage(const GPathName& path);
  // This process holds the item open, or its volume is locked.
  static bool IsBusy(const GPathName& path);
  // A number naming the volume (file system) of the item.
  static int GetVolumeRefNum(const GPathName& path);
  // One of the lock states above, of the item itself or of the end of its
  // link chain. The item's own lock is tested first.
  static int GetLockState(const GPathName& path);
  static int GetTargetLockState(const GPathName& path);
  // The item's mode: type and permission bits.
  static uint16_t GetPOSIXMode(const GPathName& path);
  // Dates of the end of the link chain (see UTCDateTimeToDateTime).
  static void GetCreationDate(const GPathName& path, GDateTime& out);
  static void GetModificationDate(const GPathName& path, GDateTime& out);
  // The registered type of the path's extension.
  static GFileType GetFileType(const GPathName& path);

  // Changes.

  // Creates the folder and any missing parents with mode 0777 as the umask
  // allows. True when this call created it; false for "/" and for a folder
  // already there. A file of that name throws 40015.
  static bool CreateFolder(GPathName& path);
  // Creates an empty file (parents as CreateFolder) with mode 0666 as the
  // umask allows. True when this call created it; false, without touching
  // it, when any item of that name exists.
  static bool CreateFile(GPathName& path);
  // With setExtension and a type, first gives path the type's extension;
  // then CreateFile.
  static bool CreateFileWithType(GPathName& path, const GFileType* type, bool setExtension);
  // Deletes a file (or a link). False when nothing is there; a folder throws
  // 40032.
  static bool DeleteFile(GPathName& path);
  // Deletes the item at path, retrying while it is busy for 1 to 30 seconds
  // by its size. False when it was already gone; a busy item that stays busy
  // throws 40014. A locked item is unlocked first and locked again when the
  // deletion fails.
  static bool DeleteFileRetrying(GPathName& path);
  // Deletes an empty folder, or only the link when path is a link to a
  // folder. False when nothing is there; a non-empty folder throws 40014, a
  // file 40044.
  static bool DeleteFolder(GPathName& path);
  // Removes the name at path: directly, or relative to its folder when the
  // whole path is too long for the system. second becomes a copy of path.
  // True when the name is gone; never throws.
  static bool UnlinkOrTrash(const GPathName& path, GPathName& second);
  // Gives the file at path the leaf of newName in the same folder (with the
  // type's extension when setExtension is set) and makes path name it. An
  // existing item of the new name is never replaced: 40015. Anything but a
  // file throws 40010.
  static void Rename(GPathName& path,
                     const GString& newName,
                     const GFileType* type,
                     bool setExtension);
  // Copies the file at path (or the end of its link chain with
  // resolveSourceAlias) into destFolder under path's leaf name, with its data,
  // modification date and mode; destPath receives the new path. An existing
  // destination throws 40015 unless overwrite is set, and always when it is
  // the source itself. A failed copy removes a destination it created.
  static void CopyFile(const GPathName& path,
                       const GPathName& destFolder,
                       GPathName& destPath,
                       bool overwrite,
                       bool resolveSourceAlias);
  // Copies the file's data from path into the existing file dest.
  static void CopyForks(const GPathName& path, const GPathName& dest);
  // Sets read, write and execute of the selected classes (1 user, 2 group,
  // 4 other); writes nothing when the bits already match.
  static void SetPermissions(const GPathName& path,
                             int classes,
                             bool read,
                             bool write,
                             bool execute);
  // As SetPermissions on the end of path's link chain. A link owned by
  // another user (not root) is refused with 40020.
  static void SetTargetPermissions(const GPathName& path,
                                   int classes,
                                   bool read,
                                   bool write,
                                   bool execute);
  // Sets the permission, set-id and sticky bits to those of mode (so clear
  // bits are cleared). Never through a link.
  static void SetPOSIXMode(const GPathName& path, uint16_t mode);
  // Gives dest the owner, group and mode of path.
  static void CopyPermissions(const GPathName& path, const GPathName& dest);
  // As CopyPermissions between the ends of both link chains; dest's link is
  // refused as SetTargetPermissions refuses it.
  static void CopyTargetPermissions(const GPathName& path, const GPathName& dest);
  static void SetLocked(const GPathName& path, bool locked);
  static void SetTargetLocked(const GPathName& path, bool locked);
  // Date setters work on the end of the link chain; the creation date is
  // checked but cannot be stored.
  static void SetCreationDate(const GPathName& path, const GDateTime& date);
  static void SetModificationDate(const GPathName& path, const GDateTime& date);

  // Path services.

  // Kinds of CreateUniqueName.
  static constexpr int kUniqueFile = 1;
  static constexpr int kUniqueFolder = 2;  // as every kind but kUniqueFile

  // Creates a file (kUniqueFile) or a folder (any other kind) with a unique name
  // made from the template, and sets outPath to it. The template's folder is
  // created when missing. Its leaf's run of 'X' becomes digits: the run
  // after the first "_X", else a run ending the name before its extension,
  // else five 'X' inserted there (for a folder: at the end of the leaf). All 10^n numbers of an
  // n-digit run are tried, from a random start on the first call and after the last created number
  // of that kind later; each candidate is created atomically, so a name is never handed out twice.
  // A file gets type's extension with setExtension. 40063 when no name was free (outPath cleared)
  // or the run is longer than 9.
  static void CreateUniqueName(const GPathName& templatePath,
                               int kind,
                               GPathName& outPath,
                               const GFileType* type = nullptr,
                               bool setExtension = false);
  // CheckValid and DeleteFile; false when either threw a GException (a
  // folder included), true otherwise (a missing file included).
  static bool DeleteNoThrow(const GPathName& path);

  // Special folders, by id (special_folder::, GSpecialFolderIds.h): -7 and
  // -1 the system folder, -6 the program's module, -5 the application, -4
  // the user's and -3 the local preferences folder, -2 "/tmp", 11 the
  // resources folder and 7, 21, 22, 23 below it, 33 and 35 the local and the
  // user's shared preferences folders; any other id the empty path.
  // Each id is computed once per process and kept (an empty path too); a
  // failed computation is thrown and tried again on the next request. Safe
  // from any thread. Returns a copy.
  static GPathName GetSpecialFolder(int id);
  // Computes id's folder and stores it in the cache; failures pass on.
  static void ComputeSpecialFolder(unsigned id);
  // Empties the cache (framework stop).
  static void ClearSpecialFolderCache();
  // Makes GetApplicationPath (id -5) answer `path` in place of the running
  // executable's location, so tests can lay out an install tree; the empty
  // path restores the real location. Empties the cache.
  static void SetApplicationPathForTesting(const GPathName& path);
};

// The date's fields in the system's time zone, stored in out as its UTC
// fields. Unconvertible dates leave out unchanged.
void UTCDateTimeToDateTime(const UTCDateTime& in, GDateTime& out);
// The reverse: out from the stored fields read as local wall-clock time; a
// date read and written back does not move. Unconvertible dates leave out
// unchanged.
void DateTimeToUTCDateTime(const GDateTime& in, UTCDateTime& out);
// Copies the data of the open descriptor source into dest, both from their
// start. Returns 0 or the first failing status.
int CopyForkData(int source, int dest);

// The program's locations. Each sets outPath; failures are thrown, 40004 for
// a location whose bytes are no exact text (nothing is created there).

// "/usr" (text only).
void GetSystemFolder(GPathName& outPath);
// The first entry of $XDG_CONFIG_DIRS, else "/etc/xdg" (never created).
void GetLocalPreferencesFolder(GPathName& outPath);
// $XDG_CONFIG_HOME, else $HOME/.config; created with mode 0700 when missing.
void GetUserPreferencesFolder(GPathName& outPath);
// $XDG_DATA_HOME, else $HOME/.local/share; created with mode 0700 when
// missing.
void GetLocalApplicationSupportFolder(GPathName& outPath);
// The running executable as the kernel reports it; the empty path when it
// cannot be read or is no exact text. Never throws.
void GetProcessExecutablePath(GPathName& outPath);
// True when path is the executable of the application bundle `bundle`:
// bundle ends in ".app" and path is bundle/Contents/MacOS/<name>.
bool BundleExecutableMatches(const GPathName& bundle, const GPathName& path);
// The application bundle when the executable is one's, else the executable.
void GetApplicationPath(GPathName& outPath);
// The program's own module: the executable. 40070 when a bundle identifier
// names another bundle, which this platform cannot look up.
void GetModuleBundlePath(GPathName& outPath);
// bundle/Contents/Resources for an application bundle, else the executable's
// folder with "Resources" appended.
void GetResourcesFolder(GPathName& outPath);
// "/tmp/CorvaneDebug" ("/CorvaneDebug" when "/tmp" is a file). Not created.
void GetDebugFolder(GPathName& outPath);
