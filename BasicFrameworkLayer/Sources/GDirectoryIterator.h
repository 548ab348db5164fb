// GDirectoryIterator: the directory walker. It lists the items of a folder,
// and optionally of its sub-folders and of the folders links lead to, one at
// a time, deciding per item from two flag sets whether to report it and
// whether to enter it.
#pragma once

#include <cstdint>

#include "GArray.h"
#include "GNonCopyable.h"
#include "GPathName.h"
#include "PFileManager.h"
#include "PFolderIterator.h"

// One item read from a folder. The reference holds the item's path; of its
// information only the type bits are filled.
struct GDirectoryEntry {
  FSRef reference;
  bool isFolder = false;     // a real folder (a link to one is an alias)
  bool isInvisible = false;  // the name begins with '.'
  bool isAlias = false;      // a symbolic link
};

// One folder being walked. A level owns its child level, and so the whole
// chain below it.
struct GDirectoryLevel {
  // States.
  static constexpr int32_t kWalking = 0;    // walking its own entries
  static constexpr int32_t kInChild = 1;    // inside its child level
  static constexpr int32_t kAliasNext = 2;  // an alias was reported; its target comes next
  static constexpr int32_t kFinished = 3;   // finished, or never started

  int32_t state = kFinished;
  int32_t reportFlags = 0;
  int32_t descendFlags = 0;
  GPathName folder;     // the folder read, its links resolved
  GPathName aliasPath;  // state kAliasNext: the alias whose target comes next
  bool ownsChild = false;
  GDirectoryLevel* child = nullptr;
  GDirectoryLevel* parent = nullptr;  // the level this one is inside; null at the top
  PItemIdentity identity;             // of folder: a walk never enters a folder twice
  GArray<GDirectoryEntry> entries;
  int32_t index = 0;       // the next entry to look at
  int32_t readStatus = 0;  // the first failed read of this level or a finished child
};

// The walker: the top level, and the item it stands on. Report flags: 1
// files, 2 folders, 4 aliases, 8 invisible items too. Descend flags: 2 enter
// folders, 4 follow aliases (report the target after the alias, and enter it
// when it is a folder and bit 2 is set), 8 invisible folders and aliases
// too. A folder is reported before its contents; the order within a folder
// is the file system's. A folder already being walked (a cycle through
// links or mounts) is reported but not entered again. One thread at a time.
class GDirectoryIterator : public GDirectoryLevel, GNonCopyable {
 public:
  // Item flags, shared by the report and descend flags and by the folder
  // operations of GPathName.
  static constexpr int32_t kFilesFlag = 1;
  static constexpr int32_t kFoldersFlag = 2;
  static constexpr int32_t kAliasesFlag = 4;
  static constexpr int32_t kInvisibleFlag = 8;

  // Starts at the first item to report, or at the end when there is none or
  // folder is not a folder that can be read. A relative folder throws 40068;
  // a broken link reached through descend bit 4 throws 40010.
  GDirectoryIterator(const GPathName& folder, int32_t reportFlags, int32_t descendFlags);
  ~GDirectoryIterator();

  // The end of every walk.
  static const GDirectoryIterator End;

  // The item the walker stands on; null at the end.
  const GPathName* GetCurrent() const { return current_; }
  // Moves to the next item to report, or to the end. Throws as the
  // constructor does.
  void Advance();
  // Both at the end, or on paths equal ignoring case in the same state.
  bool IsEqual(const GDirectoryIterator& other) const;
  // The first status of a folder of the walk that could not be read (a
  // level ended by it quietly), 0 when every folder entered was read whole.
  int GetReadStatus() const { return readStatus; }

  // The walk's steps, on one level.
  static void InitLevel(GDirectoryLevel& level);
  // Reads folder and makes level walk it. False, with the level left as it
  // was, when folder is not a folder; false and finished when it cannot be
  // read or is already being walked above.
  static bool StartLevel(GDirectoryLevel& level,
                         const GPathName& folder,
                         int32_t reportFlags,
                         int32_t descendFlags);
  // Reads the folder's entries into level, 73 at a time. False when the
  // folder could not be read whole; the entries read stay.
  static bool ReadFolder(GDirectoryLevel& level, const GPathName& folder);
  // Decides about the item at path: whether to enter it (then the level's
  // state says so) and, the result, whether to report it.
  static bool AcceptEntry(GDirectoryLevel& level,
                          const GPathName& path,
                          bool isFolder,
                          bool isInvisible,
                          bool isAlias);
  // Moves level to its next item to report and sets path to it; false, with
  // path cleared, when the level has nothing more.
  static bool Next(GDirectoryLevel& level, GPathName& path);
  static void SetFinished(GDirectoryLevel& level) { level.state = kFinished; }
  static int32_t GetState(const GDirectoryLevel& level) { return level.state; }
  // Deletes a level with its owned chain; null is ignored.
  static void DeleteLevel(GDirectoryLevel* level);
  // Deletes a level's owned child chain and forgets it.
  static void DeleteLevelChain(bool& ownsChild, GDirectoryLevel*& child);

 private:
  // The end iterator.
  GDirectoryIterator();
  void Release();

  bool ownsCurrent_ = false;
  GPathName* current_ = nullptr;
};

// Deletes the end iterator's parts (at exit).
void DestroyEndDirectoryIterator();
