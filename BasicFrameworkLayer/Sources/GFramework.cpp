// Framework start and stop: the start steps, the stop steps that undo them
// and the nesting count; the heartbeat signals.
#include "GFramework.h"

#include <atomic>
#include <exception>
#include <mutex>

#include "GAllocator.h"
#include "GAllocatorIdler.h"
#include "GBuffer.h"
#include "GDateTime.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFileSystem.h"
#include "GFileType.h"
#include "GFrameworkStrings.h"
#include "GIPCManager.h"
#include "GPlatformUtilities.h"
#include "GPrefRegistry.h"
#include "GProcessInfo.h"
#include "GProgressCenter.h"
#include "GSignal.h"
#include "GStringFileRegistry.h"
#include "GStringTable.h"
#include "GStringUtilities.h"
#include "GTraceSettings.h"
#include "PMacSharedMemoryImp.h"

namespace {

constexpr int kIdleSignal = 100;
constexpr int kPeriodicSignal = 101;

// The start steps, in their order.
enum StartStep {
  kSeparators = 1,
  kPlatform,
  kGlyphTables,
  kWhiteSpace,
  kSignals,
  kSingletons,
  kStrings,
  kPreferences,
  kFileTypes,
  kSharedMemory,
  kProcessInfo,
  kIPCNames,
  kIPCManager,
  kLastStartStep = kIPCManager,
};

std::mutex gFrameworkMutex;  // serialises start and stop
int gFrameworkCount = 0;     // guarded by gFrameworkMutex
std::atomic<int> gFailAfterStep{0};

// Runs one start step; false when the step reports failure.
bool RunStartStep(int step) {
  switch (step) {
    case kSeparators:
      return InitPlatformSeparators();
    case kPlatform:
      return PlatformStartup();
    case kGlyphTables:
      GUnicodeEncoding::BuildGlyphTables();
      break;
    case kWhiteSpace:
      InitWhiteSpaceChars();
      break;
    case kSignals:
      GSignalRegistry::Init();
      break;
    case kSingletons:
      CreateFrameworkSingletons();
      break;
    case kStrings:
      InitFrameworkStrings();
      break;
    case kPreferences:
      GPrefRegistry::Init();
      break;
    case kFileTypes:
      RegisterBuiltInFileTypes();
      break;
    case kSharedMemory:
      PMacSharedMemoryImp::InitFunctions();
      break;
    case kProcessInfo:
      PMacXProcessInfo::InitFunctions();
      break;
    case kIPCNames:
      GIPCName::InitTable();
      break;
    case kIPCManager:
      GIPCManager::Startup();
      break;
  }
  return true;
}

void ShutDownPreferences() {
  // A module that cannot be flushed must not keep the rest from stopping.
  try {
    GPrefRegistry::Shutdown();
  } catch (const GException&) {
  }
}

void RemoveIdler() {
  GAllocatorIdler::SetInstance(nullptr);
}

void RemoveStringFileRegistry() {
  GStringFileRegistry::SetCurrent(nullptr);
}

// One stop step: the start step whose work it undoes, and whether it may
// also run after that start step failed halfway (it tolerates any state).
struct StopStep {
  int undoes;
  bool toleratesPartialStart;
  void (*run)();
};

// The stop steps, in their order.
const StopStep kStopSteps[] = {
    // Startup and Shutdown count their calls.
    {kIPCManager, false, &GIPCManager::Shutdown},
    {kIPCNames, true, &GIPCName::ClearTable},
    {kProcessInfo, true, &PMacXProcessInfo::ClearFunctions},
    {kSharedMemory, true, &PMacSharedMemoryImp::ClearFunctions},
    {kPreferences, true, &ShutDownPreferences},
    {kFileTypes, true, &ClearFileTypeRegistry},
    {kSeparators, true, &GFileSystem::ClearSpecialFolderCache},
    {kSingletons, true, &RemoveIdler},
    {kSignals, true, &GSignalRegistry::Shutdown},
    {kWhiteSpace, true, &ClearWhiteSpaceChars},
    {kStrings, true, &RemoveStringFileRegistry},
    {kStrings, true, &GStringTable::ClearAll},
    // Also frees the glyph tables, so it runs once they may exist.
    {kGlyphTables, true, &DestroyFrameworkSingletons},
    // PlatformStartup removes what it installed when it throws.
    {kPlatform, false, &PlatformShutdown},
    {kSeparators, true, &PMacPlatformExit},
};

// Runs the stop steps that undo start steps 1 to `completed` (and those that
// clean up after step completed + 1 having failed halfway). Every step runs;
// the first exception is returned.
std::exception_ptr RunStopSteps(int completed) {
  std::exception_ptr first;
  for (const StopStep& step : kStopSteps) {
    const bool ran = step.undoes <= completed;
    const bool partial = step.undoes == completed + 1 && step.toleratesPartialStart;
    if (!ran && !partial)
      continue;
    try {
      step.run();
    } catch (...) {
      if (!first)
        first = std::current_exception();
    }
  }
  return first;
}

void RegisterBuiltInTexts(const GStringTableEntry* entries, int count) {
  GStringTable::RegisterTable(GBuffer("enUS"), "WinAnsiEncoding", entries, count, false);
}

}  // namespace

bool InitFramework() {
  std::lock_guard<std::mutex> lock(gFrameworkMutex);
  if (gFrameworkCount > 0) {
    ++gFrameworkCount;
    return true;
  }

  int completed = 0;
  bool started = true;
  try {
    for (int step = kSeparators; step <= kLastStartStep; ++step) {
      if (!RunStartStep(step)) {
        started = false;
        break;
      }
      completed = step;
      if (gFailAfterStep.load() == step) {
        gFailAfterStep.store(0);
        started = false;
        break;
      }
    }
  } catch (...) {
    started = false;
  }

  if (!started) {
    // Undo what ran; a failure while undoing changes nothing about the
    // answer.
    RunStopSteps(completed);
    return false;
  }
  gFrameworkCount = 1;
  return true;
}

void ExitFramework() {
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(gFrameworkMutex);
    // A stop without a start leaves the count at 0.
    if (gFrameworkCount > 0 && --gFrameworkCount == 0)
      failure = RunStopSteps(kLastStartStep);
  }
  GAllocator::Get()->ReleaseCached(-1);
  if (failure)
    std::rethrow_exception(failure);
}

void CreateFrameworkSingletons() {
  GAllocatorIdler::SetInstance(new GAllocatorIdler);
  GEncoding::CreateSingletons();
  GProgressCenter::SetDefault(new GDefaultProgressCenter);
  GTraceSettings::SetInstance(new GTraceSettings);
}

void DestroyFrameworkSingletons() {
  GTraceSettings::SetInstance(nullptr);
  GProgressCenter::SetDefault(nullptr);
  GUnicodeEncoding::FreeGlyphTables();
  GEncoding::ReleaseSingletons();
}

void InitFrameworkStrings() {
  GStringTable::InitDefaultTables();
  GStringFileRegistry::SetCurrent(new GStringFileRegistry);
  RegisterDateTimeStrings();
  RegisterFrameworkStringTable();
  RegisterExceptionStrings();
  RegisterBuiltInTexts(kLanguageNameStrings, kLanguageNameStringCount);
  RegisterBuiltInTexts(kEncryptionStrings, kEncryptionStringCount);
}

void EmitIdleSignal() {
  EmitSignal(kIdleSignal);
}

void EmitPeriodicSignal() {
  EmitSignal(kPeriodicSignal);
}

int FrameworkNestingCountForTesting() {
  std::lock_guard<std::mutex> lock(gFrameworkMutex);
  return gFrameworkCount;
}

void SetStartFailureForTesting(int step) {
  gFailAfterStep.store(step);
}
