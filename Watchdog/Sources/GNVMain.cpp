// The watchdog program: entry, verbs, and the order of a run.
#include "GNVMain.h"

#include <cstring>
#include <memory>
#include <ostream>

#include "GCommandArgs.h"
#include "GDateTime.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFrameworkStrings.h"
#include "GMutex.h"
#include "GNVCommandLine.h"
#include "GNVDump.h"
#include "GNVFullName.h"
#include "GNVLogFile.h"
#include "GNVService.h"
#include "GNVSoapProxies.h"
#include "GNVSoapWatchdogProxy.h"
#include "GPathName.h"
#include "GPlatformEncoding.h"
#include "GPlatformUtilities.h"
#include "GPrefRegistry.h"
#include "GProcessInfo.h"
#include "GSignal.h"
#include "GStringTable.h"
#include "GflFlavorData.h"
#include "PMacPlatformEncoding.h"

namespace {

constexpr int kApplicationFolder = -5;

GMutex& InstallMutex() {
  static GMutex* mutex = new GMutex();  // lives to the end of the process
  return *mutex;
}

void ShutdownLoggingNoThrow() {
  try {
    ShutdownLogging();
  } catch (...) {
  }
}

// The framework services the watchdog uses, started in the framework's
// order: encodings, signals, string tables with their texts, the
// preference registry and the process table.
bool StartFramework() {
  try {
    if (GPlatformEncodingFactory::Get() == nullptr)
      GPlatformEncodingFactory::Set(new PMacPlatformEncodingFactory);
    GProcessInfo::SetInstance(new PMacXProcessInfo);
    GUnicodeEncoding::BuildGlyphTables();
    GSignalRegistry::Init();
    GEncoding::CreateSingletons();
    GStringTable::InitDefaultTables();
    RegisterDateTimeStrings();
    RegisterFrameworkStringTable();
    RegisterExceptionStrings();
    GPrefRegistry::Init();
    PMacXProcessInfo::InitFunctions();
    return true;
  } catch (const GException&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Takes down what StartFramework made that must not outlive the run. The
// string tables, encodings and signal registry stay until the process ends:
// detached threads may still log while it exits.
void ExitFrameworkNoThrow() {
  try {
    GPrefRegistry::Shutdown();
    PMacXProcessInfo::ClearFunctions();
    GProcessInfo::SetInstance(nullptr);
  } catch (...) {
  }
}

}  // namespace

void HandleSigTerm(int) {
  GNVService::RequestQuitFromSignal();
}

void PlatformInstallHook(const GPathName&) {}

void PlatformUninstallHook(const GPathName&) {}

void RunInstallHook(const GPathName& applicationFolder) {
  GMutexLocker locker(InstallMutex());
  PlatformInstallHook(applicationFolder);
}

void RunUninstallHook(const GPathName& applicationFolder) {
  GMutexLocker locker(InstallMutex());
  PlatformUninstallHook(applicationFolder);
}

bool SvcInstall() {
  try {
    RunInstallHook(GPathName::GetSpecialFolder(kApplicationFolder));
    return true;
  } catch (const GException& exception) {
    GNVDump::Stream() << "catch( GException& inException ) in SvcInstall\n\t" << exception
                      << std::endl;
    return false;
  }
}

bool SvcUninstall() {
  bool result = false;
  bool parsed = false;
  try {
    GCommandArgs arguments(0, nullptr, false);
    try {
      if (!ParseCommandLine(arguments))
        return false;
      parsed = true;
      {
        auto proxy = CreateWatchdogProxy();
        InvokeSoapCall(*proxy, &GNVSoap::WatchdogProxy::Quit, GBuffer("Sending quit to watchdog"));
      }
      SleepSeconds(2);
      {
        auto proxy = CreateWatchdogProxy();
        InvokeSoapCall(*proxy, &GNVSoap::WatchdogProxy::TerminateWatchedProcesses,
                       GBuffer("Sending terminate watched processes to watchdog"));
      }
      RunUninstallHook(GPathName::GetSpecialFolder(kApplicationFolder));
      result = true;
      ShutdownLoggingNoThrow();
    } catch (const GException&) {
      if (parsed)
        ShutdownLoggingNoThrow();
      throw;
    }
  } catch (const GException& exception) {
    GNVDump::Stream() << "catch( GException& inException ) in SvcUninstall\n\t" << exception
                      << std::endl;
  }
  return result;
}

void ShutdownLogging() {
  ShutdownSoapProxies();
  CloseLogFile();
  SetFlavorData(nullptr);
}

int WatchdogMain(int argc, char** argv) {
  InstallSigTermHandler();
  if (!StartFramework())
    return 905;
  if (argc == 2 && std::strcmp(argv[1], "install") == 0) {
    const bool done = SvcInstall();
    ExitFrameworkNoThrow();
    return done ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "uninstall") == 0) {
    const bool done = SvcUninstall();
    ExitFrameworkNoThrow();
    return done ? 0 : 1;
  }
  int exitCode = 0;
  {
    GCommandArgs arguments(argc, argv, true);
    if (ParseCommandLine(arguments)) {
      try {
        GNVService service;
        service.Execute();
      } catch (const GException& exception) {
        // A failure that ended the service is no success: it goes to the
        // log file and the exit code says so.
        LogGException(exception, GetProductFullName());
        exitCode = 1;
      }
      ShutdownLoggingNoThrow();
    }
  }
  ExitFrameworkNoThrow();
  return exitCode;
}
