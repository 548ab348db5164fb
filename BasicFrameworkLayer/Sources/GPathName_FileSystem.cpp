// The file-system members of GPathName: thin forwards to GFileSystem.
#include "GPathName.h"

#include "GDateTime.h"
#include "GFileSystem.h"
#include "GFileType.h"

// Each member below passes this path to the GFileSystem function of the same name and returns its
// result; checks, statuses and exceptions all come from there.
bool GPathName::IsFile() const {
  return GFileSystem::IsFile(*this);
}

bool GPathName::IsFolder() const {
  return GFileSystem::IsFolder(*this);
}

bool GPathName::IsAlias() const {
  return GFileSystem::IsAlias(*this);
}

// The two ResolveAlias overloads differ only in what they forward: one gives GFileSystem's int
// result and the wasAlias pointer, the other its bool result.
int GPathName::ResolveAlias(GPathName& target, bool* wasAlias) const {
  return GFileSystem::ResolveAlias(*this, target, wasAlias);
}

bool GPathName::ResolveAlias(GPathName& target) const {
  return GFileSystem::ResolveAlias(*this, target);
}

bool GPathName::IsInvisible() const {
  return GFileSystem::IsInvisible(*this);
}

bool GPathName::IsPackage() const {
  return GFileSystem::IsPackage(*this);
}

bool GPathName::IsBusy() const {
  return GFileSystem::IsBusy(*this);
}

int GPathName::GetVolumeRefNum() const {
  return GFileSystem::GetVolumeRefNum(*this);
}

int GPathName::GetLockState() const {
  return GFileSystem::GetLockState(*this);
}

int GPathName::GetTargetLockState() const {
  return GFileSystem::GetTargetLockState(*this);
}

uint16_t GPathName::GetPOSIXMode() const {
  return GFileSystem::GetPOSIXMode(*this);
}

// Returning a void call is allowed in C++, so these void members forward with return; if the
// GFileSystem function returned a value instead, they would stop compiling.
void GPathName::GetCreationDate(GDateTime& out) const {
  return GFileSystem::GetCreationDate(*this, out);
}

void GPathName::GetModificationDate(GDateTime& out) const {
  return GFileSystem::GetModificationDate(*this, out);
}

GFileType GPathName::GetFileType() const {
  return GFileSystem::GetFileType(*this);
}

// CreateFolder through DeleteFolder, and Rename below, are non-const members, so this path is
// handed on as a modifiable object.
bool GPathName::CreateFolder() {
  return GFileSystem::CreateFolder(*this);
}

bool GPathName::CreateFile() {
  return GFileSystem::CreateFile(*this);
}

bool GPathName::CreateFileWithType(const GFileType* type, bool setExtension) {
  return GFileSystem::CreateFileWithType(*this, type, setExtension);
}

bool GPathName::DeleteFile() {
  return GFileSystem::DeleteFile(*this);
}

bool GPathName::DeleteFileRetrying() {
  return GFileSystem::DeleteFileRetrying(*this);
}

bool GPathName::DeleteFolder() {
  return GFileSystem::DeleteFolder(*this);
}

// The second path is non-const and handed on as it is; what GFileSystem puts in it is decided
// there.
bool GPathName::UnlinkOrTrash(GPathName& second) const {
  return GFileSystem::UnlinkOrTrash(*this, second);
}

void GPathName::Rename(const GString& newName, const GFileType* type, bool setExtension) {
  return GFileSystem::Rename(*this, newName, type, setExtension);
}

void GPathName::CopyFile(const GPathName& destFolder,
                         GPathName& destPath,
                         bool overwrite,
                         bool resolveSourceAlias) const {
  // destPath is the out parameter; destFolder and the two flags follow this path unchanged.
  return GFileSystem::CopyFile(*this, destFolder, destPath, overwrite, resolveSourceAlias);
}

void GPathName::CopyForks(const GPathName& dest) const {
  return GFileSystem::CopyForks(*this, dest);
}

// classes and the three flags go on untouched; no range check happens here.
void GPathName::SetPermissions(int classes, bool read, bool write, bool execute) const {
  return GFileSystem::SetPermissions(*this, classes, read, write, execute);
}

void GPathName::SetTargetPermissions(int classes, bool read, bool write, bool execute) const {
  return GFileSystem::SetTargetPermissions(*this, classes, read, write, execute);
}

void GPathName::SetPOSIXMode(uint16_t mode) const {
  return GFileSystem::SetPOSIXMode(*this, mode);
}

void GPathName::CopyPermissions(const GPathName& dest) const {
  return GFileSystem::CopyPermissions(*this, dest);
}

void GPathName::CopyTargetPermissions(const GPathName& dest) const {
  return GFileSystem::CopyTargetPermissions(*this, dest);
}

void GPathName::SetLocked(bool locked) const {
  return GFileSystem::SetLocked(*this, locked);
}

void GPathName::SetTargetLocked(bool locked) const {
  return GFileSystem::SetTargetLocked(*this, locked);
}

void GPathName::SetCreationDate(const GDateTime& date) const {
  return GFileSystem::SetCreationDate(*this, date);
}

void GPathName::SetModificationDate(const GDateTime& date) const {
  return GFileSystem::SetModificationDate(*this, date);
}

void GPathName::CreateUniqueName(int kind,
                                 GPathName& outPath,
                                 const GFileType* type,
                                 bool setExtension) const {
  // The defaults for type (null) and setExtension (false) are declared in the header only, so
  // callers who omit them pass those values on.
  GFileSystem::CreateUniqueName(*this, kind, outPath, type, setExtension);
}

// Forwards like the rest; whether failures are swallowed is up to GFileSystem::DeleteNoThrow.
bool GPathName::DeleteNoThrow() const {
  return GFileSystem::DeleteNoThrow(*this);
}

// These three are static: they use no path object and forward id alone; GetSpecialFolder returns
// its path by value.
GPathName GPathName::GetSpecialFolder(int id) {
  return GFileSystem::GetSpecialFolder(id);
}

void GPathName::ComputeSpecialFolder(unsigned id) {
  return GFileSystem::ComputeSpecialFolder(id);
}

void GPathName::ClearSpecialFolderCache() {
  return GFileSystem::ClearSpecialFolderCache();
}
