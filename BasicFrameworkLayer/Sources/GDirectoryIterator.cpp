// GDirectoryIterator: levels, entries and the walk.
#include "GDirectoryIterator.h"

#include <string>
#include <vector>

#include "ConvertOSErr.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFileSystem.h"
#include "GFileSystemPrivate.h"

using file_system_internal::FromSystemText;
using file_system_internal::ToSystemPath;

namespace {

// The number of entries ReadFolder asks PFolderIterator::ReadBatch for on each call.
constexpr int kBatchSize = 73;
constexpr int32_t kFilesBit = GDirectoryIterator::kFilesFlag;
constexpr int32_t kFoldersBit = GDirectoryIterator::kFoldersFlag;
constexpr int32_t kAliasesBit = GDirectoryIterator::kAliasesFlag;
constexpr int32_t kInvisibleBit = GDirectoryIterator::kInvisibleFlag;

// An item passes a flag set when it is visible or the set admits invisible
// items.
bool Allowed(int32_t flags, bool isInvisible) {
  // With flags 2, an invisible item fails. With flags 10 (2 | 8), it passes. A visible item passes
  // any flag set.
  return !isInvisible || (flags & kInvisibleBit) != 0;
}

// Removes entries from the back, one at a time, until none are left.
void EmptyEntries(GArray<GDirectoryEntry>& entries) {
  while (entries.GetCount() > 0)
    entries.RemoveAt(entries.GetCount() - 1);
}

}  // namespace

// Built by the private constructor, so its current_ is null. IsEqual matches any finished walker
// against it, because a walker's current_ is null once it reaches the end.
const GDirectoryIterator GDirectoryIterator::End;

GDirectoryIterator::GDirectoryIterator() {
  InitLevel(*this);
}

GDirectoryIterator::GDirectoryIterator(const GPathName& root, int32_t report, int32_t descend) {
  InitLevel(*this);
  try {
    // When StartLevel fails, current_ stays null and the walker equals End at once. Otherwise
    // Advance moves onto the first item to report.
    if (StartLevel(*this, root, report, descend)) {
      current_ = new GPathName;
      ownsCurrent_ = true;
      Advance();
    }
  } catch (...) {
    // A throwing constructor gets no destructor call, so the path and any child levels created so
    // far are freed here before the exception goes on.
    Release();
    throw;
  }
}

GDirectoryIterator::~GDirectoryIterator() {
  Release();
}

// Pointers are nulled and the owned flag is cleared, so a second call finds nothing left to free.
void GDirectoryIterator::Release() {
  state = kFinished;
  if (ownsCurrent_)
    delete current_;
  current_ = nullptr;
  ownsCurrent_ = false;
  EmptyEntries(entries);
  DeleteLevelChain(ownsChild, child);
}

void DestroyEndDirectoryIterator() {
  // End owns no path and no levels: nothing is left to release.
}

void GDirectoryIterator::Advance() {
  if (current_ == nullptr)
    return;
  // When the walk runs out, the path is freed. GetCurrent then returns null and IsEqual treats
  // this walker as equal to End.
  if (!Next(*this, *current_)) {
    if (ownsCurrent_)
      delete current_;
    current_ = nullptr;
    ownsCurrent_ = false;
    state = kFinished;
  }
}

bool GDirectoryIterator::IsEqual(const GDirectoryIterator& other) const {
  if (current_ == nullptr || other.current_ == nullptr)
    return current_ == nullptr && other.current_ == nullptr;
  return current_->Compare(*other.current_) && state == other.state;
}

// reportFlags, descendFlags and identity are not reset here; StartLevel sets them.
void GDirectoryIterator::InitLevel(GDirectoryLevel& level) {
  level.state = kFinished;
  level.aliasPath.Clear();
  level.folder.Clear();
  level.child = nullptr;
  level.ownsChild = false;
  level.parent = nullptr;
  level.index = 0;
  level.readStatus = kNoErr;
  EmptyEntries(level.entries);
}

bool GDirectoryIterator::StartLevel(GDirectoryLevel& level,
                                    const GPathName& folder,
                                    int32_t reportFlags,
                                    int32_t descendFlags) {
  folder.CheckValid();
  // This early return happens before any field of the level is touched, so the level keeps its
  // previous state.
  if (!GFileSystem::IsFolder(folder))
    return false;
  GPathName resolved;
  // The folder is read and identified through its resolved target, so a link to a folder already
  // being walked is recognised as the same folder.
  GFileSystem::ResolveAlias(folder, resolved);
  level.folder = resolved;
  level.reportFlags = reportFlags;
  level.descendFlags = descendFlags;
  std::string text;
  int status = ToSystemPath(resolved, &text) ? kNoErr : kBdNamErr;
  if (status == kNoErr)
    status = PFolderIterator::GetIdentity(text, &level.identity);
  if (status != kNoErr) {
    level.readStatus = status;
    level.state = kFinished;
    return false;
  }
  // The search follows parent links. Child levels get their parent set before StartLevel runs (see
  // AcceptEntry), so every folder of the current branch is compared.
  for (const GDirectoryLevel* above = level.parent; above != nullptr; above = above->parent) {
    if (above->identity == level.identity) {
      level.state = kFinished;  // a cycle: this folder is being walked already
      return false;
    }
  }
  // ReadFolder has already recorded the failing status in readStatus.
  if (!ReadFolder(level, resolved)) {
    level.state = kFinished;
    return false;
  }
  level.state = kWalking;
  return true;
}

bool GDirectoryIterator::ReadFolder(GDirectoryLevel& level, const GPathName& folder) {
  EmptyEntries(level.entries);
  level.index = 0;
  std::string text;
  if (!ToSystemPath(folder, &text)) {
    level.readStatus = kBdNamErr;
    return false;
  }
  PFolderIterator reader;
  int status = reader.Open(text);
  // Appends '/' unless the path already ends with one: "/a" becomes "/a/b" for item "b", while "/"
  // stays as it is.
  const std::string prefix = text.back() == '/' ? text : text + "/";
  std::vector<PFolderItem> batch;
  // The batch returned together with a non-zero status is still processed. kErrFSNoMoreItems is
  // the normal end, and any other status is kept as a read failure.
  while (status == kNoErr) {
    batch.clear();
    status = reader.ReadBatch(kBatchSize, &batch);
    for (const PFolderItem& item : batch) {
      // A name that is no exact text cannot become a path of its own.
      GString name;
      if (!FromSystemText(item.name, &name)) {
        status = kBdNamErr;
        // This break leaves only the item loop. The batch loop then stops because status is no
        // longer kNoErr, and the entries added so far stay.
        break;
      }
      GDirectoryEntry entry;
      entry.reference.path = prefix + item.name;
      // These are the POSIX file-type bits: 0040000 for a directory, 0120000 for a symbolic link
      // and 0100000 for a regular file.
      entry.reference.info.mode = item.isFolder ? 0040000 : item.isLink ? 0120000 : 0100000;
      entry.isFolder = item.isFolder;
      entry.isAlias = item.isLink;
      entry.isInvisible = item.name[0] == '.';
      level.entries.InsertAt(level.entries.GetCount(), std::move(entry));
    }
  }
  reader.Close();
  level.index = 0;
  if (status != kErrFSNoMoreItems) {
    level.readStatus = status;
    return false;
  }
  return true;
}

bool GDirectoryIterator::AcceptEntry(GDirectoryLevel& level,
                                     const GPathName& path,
                                     bool isFolder,
                                     bool isInvisible,
                                     bool isAlias) {
  const int32_t report = level.reportFlags;
  const int32_t descend = level.descendFlags;
  if (isFolder) {
    if ((descend & kFoldersBit) != 0 && Allowed(descend, isInvisible)) {
      // Any earlier child chain is deleted first. The parent link is set before StartLevel so that
      // its cycle check can see this level. The state is kInChild even when StartLevel fails; the
      // child is then finished and Next simply moves on.
      DeleteLevelChain(level.ownsChild, level.child);
      auto* child = new GDirectoryLevel;
      child->parent = &level;
      level.child = child;
      level.ownsChild = true;
      StartLevel(*child, path, report, descend);
      level.state = kInChild;
    } else {
      level.state = kWalking;
    }
    // The folder itself is judged by the report flags. Because the child is walked only from the
    // next call of Next, a folder is reported before its contents, and it is still reported when a
    // cycle keeps it from being entered.
    return (report & kFoldersBit) != 0 && Allowed(report, isInvisible);
  }
  if (!isAlias) {
    level.state = kWalking;
    return (report & kFilesBit) != 0 && Allowed(report, isInvisible);
  }
  // The alias may be reported now. Its target is resolved and judged on the next call of Next.
  if ((descend & kAliasesBit) != 0 && Allowed(descend, isInvisible)) {
    level.aliasPath = path;
    level.state = kAliasNext;
  } else {
    level.state = kWalking;
  }
  return (report & kAliasesBit) != 0 && Allowed(report, isInvisible);
}

bool GDirectoryIterator::Next(GDirectoryLevel& level, GPathName& path) {
  for (;;) {
    switch (level.state) {
      case kFinished:
        return false;
      // Recursion goes down one call per nested level, so the depth of the call stack follows the
      // depth of the walk.
      case kInChild: {
        if (level.child != nullptr && Next(*level.child, path))
          return true;
        path.Clear();
        if (level.child != nullptr) {
          // Only the first failure is kept: a child's status moves up only while this level has
          // none of its own.
          if (level.readStatus == kNoErr)
            level.readStatus = level.child->readStatus;
          level.child->state = kFinished;
        }
        DeleteLevelChain(level.ownsChild, level.child);
        level.state = kWalking;
        break;
      }
      case kAliasNext: {
        level.aliasPath.CheckValid();
        GFileSystem::ResolveAlias(level.aliasPath, path);
        path.CheckValid();
        // The target is judged with isAlias false, so it is treated as a folder or a file and can
        // be entered as a folder. AcceptEntry leaves kAliasNext, so the alias is not resolved
        // twice.
        if (AcceptEntry(level, path, GFileSystem::IsFolder(path), GFileSystem::IsInvisible(path),
                        false)) {
          return true;
        }
        break;
      }
      default: {
        if (level.index >= level.entries.GetCount()) {
          level.state = kFinished;
          path.Clear();
          return false;
        }
        const GDirectoryEntry& entry = level.entries[level.index];
        path.SetFromFSRef(entry.reference, true);
        const bool isFolder = entry.isFolder;
        const bool isInvisible = entry.isInvisible;
        const bool isAlias = entry.isAlias;
        // The index is advanced before AcceptEntry, so that when a child level finishes, the walk
        // resumes at the following entry.
        ++level.index;
        if (AcceptEntry(level, path, isFolder, isInvisible, isAlias))
          return true;
        break;
      }
    }
  }
}

void GDirectoryIterator::DeleteLevel(GDirectoryLevel* level) {
  if (level == nullptr)
    return;
  EmptyEntries(level->entries);
  DeleteLevelChain(level->ownsChild, level->child);
  delete level;
}

void GDirectoryIterator::DeleteLevelChain(bool& ownsChild, GDirectoryLevel*& child) {
  // Iteratively, so that a deep chain cannot exhaust the stack.
  GDirectoryLevel* next = ownsChild ? child : nullptr;
  child = nullptr;
  ownsChild = false;
  while (next != nullptr) {
    GDirectoryLevel* below = next->ownsChild ? next->child : nullptr;
    next->child = nullptr;
    next->ownsChild = false;
    delete next;
    next = below;
  }
}
