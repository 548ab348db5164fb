// The watchdog program: entry, verbs, and the order of a run.
#include "GNVMain.h"

#include <cstring>
#include <memory>
#include <ostream>

#include "GCommandArgs.h"
#include "GException.h"
#include "GFramework.h"
#include "GMutex.h"
#include "GNVCommandLine.h"
#include "GNVDump.h"
#include "GNVFullName.h"
#include "GNVLogFile.h"
#include "GNVService.h"
#include "GNVSoapProxies.h"
#include "GNVSoapWatchdogProxy.h"
#include "GPathName.h"
#include "GPlatformUtilities.h"
#include "GflFlavorData.h"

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

void ExitFrameworkNoThrow() {
  try {
    ExitFramework();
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
  TuneMemoryAllocator();
  InstallSigTermHandler();
  if (!InitFramework())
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
