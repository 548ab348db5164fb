// GNVPreferences on Linux: the stat signature of a settings file.
#include "GNVPreferences.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <QFile>
#include <QString>

bool GNVPreferences::AppendFileSignature(const QString& path,
                                         double trustAgeSeconds,
                                         std::string* signature) {
  const QByteArray native = QFile::encodeName(path);
  struct stat info;
  char text[192];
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
