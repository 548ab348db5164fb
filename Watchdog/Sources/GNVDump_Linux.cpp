// The diagnostic stream's platform writers: syslog and the dump file.
#include "GNVDump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "ConvertOSErr.h"
#include "GBuffer.h"
#include "GException.h"
#include "GFrameworkMessageIds.h"
#include "GNVFileUtilities.h"
#include "GString.h"
#include "PFileManager.h"

namespace GNVDump {

namespace {

constexpr uint32_t kFolderMode = 0755;
constexpr uint32_t kFileMode = 0644;

std::string SystemPath(const GPathName& path) {
  return ToSystemPathText(path.GetPlatformPath());
}

// The folder is a real folder of the effective user, made 0700 when missing,
// so that no other local user chooses the file we append to.
void EnsurePrivateFolder(const GPathName& folder) {
  const std::string text = SystemPath(folder);
  int status = PFileManager::MakeFolder(text.c_str(), 0700);
  if (status != kNoErr && status != kDupFNErr)
    ConvertOSErr(status);
  PFileInfo info;
  ConvertOSErr(PFileManager::GetInfo(text.c_str(), false, &info));
  if (!info.IsFolder() || info.userId != geteuid())
    ConvertOSErr(kAfpAccessDenied);
}

// Creates the missing folders of folder, the highest first, 0755 as the
// umask allows.
void CreateMissingFolders(const GPathName& folder) {
  if (folder.IsFolder())
    return;
  const GPathName parent = folder.GetParent();
  if (!parent.IsEmpty() && parent.GetPath() != folder.GetPath())
    CreateMissingFolders(parent);
  const std::string text = SystemPath(folder);
  const int status = PFileManager::MakeFolder(text.c_str(), kFolderMode);
  if (status != kNoErr && status != kDupFNErr)
    ConvertOSErr(status);
}

}  // namespace

void WriteToSystemLog(const std::string& text) {
  syslog(LOG_NOTICE, "%s", text.c_str());
}

void AppendToDumpFile(const GPathName& path, bool privateFolder, const std::string& text) {
  path.CheckValid();
  const std::string file = SystemPath(path);
  GPathName folder = path.GetParent();
  if (privateFolder)
    EnsurePrivateFolder(folder);
  else
    CreateMissingFolders(folder);

  int fd = -1;
  ConvertOSErr(PFileManager::Open(
      file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, kFileMode, &fd));
  PFileInfo info;
  int status = PFileManager::GetDescriptorInfo(fd, &info);
  if (status == kNoErr && !info.IsRegularFile())
    status = kNotAFileErr;
  size_t done = 0;
  if (status == kNoErr)
    status = PFileManager::Write(fd, text.data(), text.size(), &done);
  const int closeStatus = PFileManager::Close(fd);
  ConvertOSErr(status);
  if (done < text.size())
    throw GSimpleException(kMsgCannotWriteFile);
  ConvertOSErr(closeStatus);
}

}  // namespace GNVDump
