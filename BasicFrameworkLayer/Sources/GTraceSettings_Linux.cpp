// GTraceSettings on Linux: opening the file in the shared debug folder.
#include "GTraceSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "ConvertOSErr.h"
#include "GFileSystemPrivate.h"
#include "PFileManager.h"

bool GTraceSettings::LoadAcceptableFile(const GPathName& path, GBuffer& out) {
  std::string text;
  if (path.IsEmpty() || !file_system_internal::ToSystemPath(path, &text))
    return false;
  int fd = -1;
  // O_NOFOLLOW: a planted link is refused; a FIFO opens without blocking.
  if (PFileManager::Open(text.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY, 0, &fd) != kNoErr)
    return false;
  PFileInfo info;
  bool ok = PFileManager::GetDescriptorInfo(fd, &info) == kNoErr && info.IsRegularFile() &&
            info.userId == geteuid();
  // The size is judged before anything is allocated for the contents.
  ok = ok && info.size >= 0 && info.size <= kMaxFileBytes;
  if (ok) {
    std::string bytes(static_cast<size_t>(info.size), '\0');
    size_t done = 0;
    ok = PFileManager::Read(fd, bytes.data(), bytes.size(), &done) == kNoErr;
    if (ok)
      out.Assign(bytes.data(), static_cast<int>(done));
  }
  PFileManager::Close(fd);
  return ok;
}
