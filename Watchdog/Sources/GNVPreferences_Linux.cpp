// GNVPreferences on Linux: the stat signature of a settings file and the
// creation of a new file.
#include "GNVPreferences.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <QFile>
#include <QString>

#include "ConvertOSErr.h"
#include "GException.h"
#include "GExceptionLocation.h"
#include "GFrameworkMessageIds.h"
#include "GNVFileUtilities.h"
#include "PFileManager.h"

// Removing the old item first and then opening with O_CREAT, O_EXCL and O_NOFOLLOW makes the open
// fail rather than reuse or follow anything that appears at the path in between.
void GNVPreferences::WriteNewFile(const GPathName& path, const GBuffer& bytes, uint32_t mode) {
  GExceptionLocation location(path);
  const std::string text = ToSystemPathText(path.GetPlatformPath());
  // A missing file (kFnfErr) is the usual case for a new file; any other removal result goes to
  // ConvertOSErr before anything is opened.
  const int removed = PFileManager::RemoveFile(text.c_str());
  if (removed != kNoErr && removed != kFnfErr)
    ConvertOSErr(removed);
  int fd = -1;
  ConvertOSErr(PFileManager::Open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY,
                                  mode, &fd));
  // The mode given to open is reduced by the umask, so it is set again on the descriptor: with
  // umask 022 a requested 0664 would otherwise end as 0644.
  int status = PFileManager::ChangeDescriptorMode(fd, mode);
  size_t done = 0;
  const size_t length = static_cast<size_t>(bytes.GetLength());
  if (status == kNoErr && length > 0)
    status = PFileManager::Write(fd, bytes.GetData(), length, &done);
  if (status == kNoErr)
    status = PFileManager::Sync(fd);
  // The descriptor is closed whatever happened before; then the write or sync error is raised
  // first, a short write second, a close failure last.
  const int closeStatus = PFileManager::Close(fd);
  ConvertOSErr(status);
  if (done < length)
    throw GSimpleException(kMsgCannotWriteFile);
  ConvertOSErr(closeStatus);
}

bool GNVPreferences::AppendFileSignature(const QString& path,
                                         double trustAgeSeconds,
                                         std::string* signature) {
  const QByteArray native = QFile::encodeName(path);
  struct stat info;
  char text[192];
  // A failed stat appends the errno, such as "-2|" for a missing file, so the file's later
  // creation changes the signature; with no change time there is nothing too young, hence true.
  if (stat(native.constData(), &info) != 0) {
    snprintf(text, sizeof text, "-%d|", errno);
    signature->append(text);
    return true;
  }
  // The change time moves with every write, rename onto the path and
  // attribute change, and cannot be set back.
  snprintf(text, sizeof text, "%llu:%llu:%lld:%lld.%09ld:%lld.%09ld|",
           static_cast<unsigned long long>(info.st_dev),
           static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_size),
           static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec,
           static_cast<long long>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec);
  signature->append(text);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const double age = static_cast<double>(now.tv_sec - info.st_ctim.tv_sec) +
                     static_cast<double>(now.tv_nsec - info.st_ctim.tv_nsec) / 1e9;
  return age >= trustAgeSeconds;
}
