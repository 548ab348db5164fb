// GPathName's folder operations over the directory walker: deleting a
// folder's contents or tree, copying a tree. Links are never followed out of
// a tree being deleted, and a copy stops at a tree that loops back.
#include "GPathName.h"

#include <string>
#include <vector>

#include "ConvertOSErr.h"
#include "GDateTime.h"
#include "GDirectoryIterator.h"
#include "GException.h"
#include "GExceptionLocation.h"
#include "GFileSystem.h"
#include "GFileSystemPrivate.h"
#include "GFrameworkMessageIds.h"

using file_system_internal::CopySpecialFile;
using file_system_internal::IsSpecialFile;
using file_system_internal::ToSystemPath;

namespace {

constexpr uint32_t kFilesBit = GDirectoryIterator::kFilesFlag;
constexpr uint32_t kFoldersBit = GDirectoryIterator::kFoldersFlag;
constexpr uint32_t kAliasesBit = GDirectoryIterator::kAliasesFlag;
constexpr uint32_t kInvisibleBit = GDirectoryIterator::kInvisibleFlag;

// The folders on the current chain of a recursive operation.
using Chain = std::vector<PItemIdentity>;

// The folder's direct children, every kind reported, none entered. The
// status of a failed read, 0 otherwise.
int ListChildren(const GPathName& folder, GArray<GPathName>& children) {
  GDirectoryIterator walker(folder, -1, 0);
  while (!walker.IsEqual(GDirectoryIterator::End)) {
    children.InsertAt(children.GetCount(), *walker.GetCurrent());
    walker.Advance();
  }
  return walker.GetReadStatus();
}

bool IsEmptyFolder(const GPathName& folder) {
  GDirectoryIterator walker(folder, -1, 0);
  return walker.IsEqual(GDirectoryIterator::End) && walker.GetReadStatus() == kNoErr;
}

// The identity of the item at path (links followed); failures are thrown.
PItemIdentity IdentityOf(const GPathName& path) {
  std::string text;
  if (!ToSystemPath(path, &text))
    ConvertOSErr(kBdNamErr);
  PItemIdentity identity;
  ConvertOSErr(PFolderIterator::GetIdentity(text, &identity));
  return identity;
}

bool OnChain(const Chain& chain, const PItemIdentity& identity) {
  for (const PItemIdentity& folder : chain) {
    if (folder == identity)
      return true;
  }
  return false;
}

// Removes a link itself, whatever it names.
void DeleteLink(GPathName& link) {
  if (link.IsFolder()) {
    link.DeleteFolder();  // deletes only the link
  } else {
    link.DeleteFile();
  }
}

bool DeleteContents(const GPathName& folder, uint32_t remove, uint32_t descend, Chain& chain) {
  folder.CheckValid();
  GExceptionLocation location(folder);
  if (!folder.IsFolder())
    return true;  // holds nothing
  const PItemIdentity identity = IdentityOf(folder);
  if (OnChain(chain, identity))
    return false;  // a folder mounted inside itself
  GArray<GPathName> children;
  if (ListChildren(folder, children) != kNoErr)
    return false;
  chain.push_back(identity);
  bool result = true;
  for (int i = 0; i < children.GetCount(); ++i) {
    GPathName& child = children[i];
    const bool invisible = child.IsInvisible();
    const bool allowed = !invisible || (remove & kInvisibleBit) != 0;
    if (child.IsAlias()) {
      if (child.GetLeafName() == GString(".DS_Store") || ((remove & kAliasesBit) != 0 && allowed)) {
        DeleteLink(child);
      } else {
        result = false;
      }
    } else if (child.IsFile()) {
      if (child.GetLeafName() == GString(".DS_Store") || ((remove & kFilesBit) != 0 && allowed)) {
        child.DeleteFile();
      } else {
        result = false;
      }
    } else if (child.IsFolder()) {
      if ((descend & kFoldersBit) != 0) {
        if (invisible && (descend & kInvisibleBit) == 0) {
          result = false;
        } else if (!DeleteContents(child, remove, descend, chain) || (remove & kFoldersBit) == 0 ||
                   !allowed) {
          result = false;
        } else {
          child.DeleteFolder();
        }
      } else if ((remove & kFoldersBit) != 0 && allowed && IsEmptyFolder(child)) {
        child.DeleteFolder();
      } else {
        result = false;
      }
    }
    // Anything else has gone meanwhile: nothing to do.
  }
  chain.pop_back();
  return result;
}

void CopyTree(const GPathName& source,
              const GPathName& destParent,
              GPathName& newFolder,
              bool merge,
              Chain& chain) {
  source.CheckValid();
  destParent.CheckValid();
  GExceptionLocation location(source);
  const PItemIdentity identity = IdentityOf(source);
  if (OnChain(chain, identity))
    throw GSimpleException(kMsgBadParameter);  // the tree loops back on itself
  newFolder = destParent;
  newFolder.AppendText(source.GetLeafName());
  if (!newFolder.CreateFolder() && !merge)
    throw GSimpleException(kMsgDestinationExists);
  GArray<GPathName> children;
  ConvertOSErr(ListChildren(source, children));
  chain.push_back(identity);
  for (int i = 0; i < children.GetCount(); ++i) {
    const GPathName& child = children[i];
    GPathName copied;
    if (child.IsFile()) {
      // A device or FIFO read as a file may never end or never answer.
      if (IsSpecialFile(child)) {
        CopySpecialFile(child, newFolder, merge);
      } else {
        child.CopyFile(newFolder, copied, merge, true);
      }
    } else {
      CopyTree(child, newFolder, copied, merge, chain);
    }
  }
  chain.pop_back();
  GPathName target;
  source.ResolveAlias(target);
  GDateTime date;
  target.GetCreationDate(date);
  newFolder.SetCreationDate(date);
  target.GetModificationDate(date);
  newFolder.SetModificationDate(date);
  target.CopyPermissions(newFolder);
  newFolder.SetLocked(target.GetLockState() == GFileSystem::kItemLocked);
}

// The existing folder nearest to path: path or one of its parents.
GPathName NearestExisting(const GPathName& path) {
  GPathName folder(path);
  while (!folder.IsFolder() && !(folder.GetParent().GetPath() == folder.GetPath()))
    folder = folder.GetParent();
  return folder;
}

}  // namespace

bool GPathName::DeleteFolderContents(uint32_t deleteFlags, uint32_t descendFlags) const {
  Chain chain;
  return DeleteContents(*this, deleteFlags, descendFlags, chain);
}

bool GPathName::DeleteFolderTree(uint32_t deleteFlags, uint32_t descendFlags) const {
  CheckValid();
  GExceptionLocation location(*this);
  if (!IsFolder())
    return false;
  GPathName folder(*this);
  if (IsAlias()) {
    folder.DeleteFolder();  // the link alone
    return true;
  }
  if (!DeleteFolderContents(deleteFlags, descendFlags))
    return false;
  folder.DeleteFolder();
  return true;
}

void GPathName::CopyFolderTree(const GPathName& destParent,
                               GPathName& newFolder,
                               bool merge) const {
  CheckValid();
  destParent.CheckValid();
  GExceptionLocation location(*this);
  // A copy into the tree itself would never end.
  const PItemIdentity source = IdentityOf(*this);
  GPathName above;
  NearestExisting(destParent).ResolveAlias(above);
  for (;;) {
    if (IdentityOf(above) == source)
      throw GSimpleException(kMsgBadParameter);
    const GPathName parent = above.GetParent();
    if (parent.GetPath() == above.GetPath())
      break;
    above = parent;
  }
  Chain chain;
  CopyTree(*this, destParent, newFolder, merge, chain);
}
