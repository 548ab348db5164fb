// The executable's path on Linux, from the process file system.
#include "GCommandArgs.h"

#include <mutex>
#include <string>

#include "ConvertOSErr.h"
#include "PFileManager.h"

QString GetExecutablePathQString() {
  static std::mutex mutex;
  static QString path;
  std::lock_guard<std::mutex> lock(mutex);
  if (path.isEmpty()) {
    std::string target;
    if (PFileManager::ReadLink("/proc/self/exe", &target) == kNoErr) {
      path = QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size()));
    }
  }
  return path;
}
