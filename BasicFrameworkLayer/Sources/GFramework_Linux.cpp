// The platform half of framework start and stop: installs this system's
// implementations of the framework's platform services.
#include "GFramework.h"

#include <mutex>

#include "GClipboard.h"
#include "GFileType.h"
#include "GPlatformEncoding.h"
#include "GProcessInfo.h"
#include "GStringUtilities.h"
#include "GSystemInfo.h"
#include "PMacPlatformEncoding.h"
#include "PMacXClipboard.h"
#include "PMacXSystemInfo.h"

namespace {

std::mutex gPlatformMutex;  // serialises platform start and stop
int gPlatformCount = 0;     // guarded by gPlatformMutex

// Removes every platform service; each set operation deletes what it held.
void RemovePlatformServices() {
  PMacSetGlobalObject(nullptr);
  GSystemInfo::SetInstance(nullptr);
  GClipboard::SetInstance(nullptr);
  GPlatformEncodingFactory::Set(nullptr);
  GProcessInfo::SetInstance(nullptr);
  SetFileTypeImp(nullptr);
  PMacCloseGlobalComponent();
}

}  // namespace

void CreatePlatformSingletons() {
  GPlatformEncodingFactory::Set(new PMacPlatformEncodingFactory);
  GProcessInfo::SetInstance(new PMacXProcessInfo);
  GClipboard::SetInstance(new PMacXClipboard);
  GSystemInfo::SetInstance(new PMacXSystemInfo);
}

bool PlatformStartup() {
  std::lock_guard<std::mutex> lock(gPlatformMutex);
  if (gPlatformCount > 0) {
    ++gPlatformCount;
    return true;
  }
  try {
    CreatePlatformSingletons();
    // This platform's line end is LF alone.
    SetLineEndMode(false, true);
    SetFileTypeImp(new PMacFileTypeImp);
  } catch (...) {
    RemovePlatformServices();
    throw;
  }
  gPlatformCount = 1;
  return true;
}

void PlatformShutdown() {
  std::lock_guard<std::mutex> lock(gPlatformMutex);
  // A stop without a start leaves the count at 0.
  if (gPlatformCount > 0 && --gPlatformCount == 0)
    RemovePlatformServices();
}

int PlatformNestingCountForTesting() {
  std::lock_guard<std::mutex> lock(gPlatformMutex);
  return gPlatformCount;
}
