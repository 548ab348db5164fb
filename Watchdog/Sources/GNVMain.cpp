// The watchdog program: entry, verbs, and the order of a run.
#include "GNVMain.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "GBuffer.h"
#include "GCommandArgs.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFramework.h"
#include "GMessage.h"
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
#include "GString.h"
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

// The verbs or the service, after the framework has started; returns the
// exit code. Exceptions other than a framework exception from the service
// pass to the caller.
int RunProgram(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "install") == 0)
    return SvcInstall() ? 0 : 1;
  if (argc == 2 && std::strcmp(argv[1], "uninstall") == 0)
    return SvcUninstall() ? 0 : 1;
  int exitCode = 0;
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
  return exitCode;
}

// One line on standard error and, when it is open, in log.txt.
void ReportUnexpectedException(std::exception_ptr exception) noexcept {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(exception);
  } catch (const GException& e) {
    try {
      GBuffer bytes;
      e.GetFullMessageText().GetBytes(bytes, GUTF8Encoding::Get());
      what.assign(bytes.GetData() != nullptr ? bytes.GetData() : "",
                  static_cast<size_t>(bytes.GetLength()));
    } catch (...) {
      what = e.what();
    }
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  const std::string line = "Watchdog error: the program ends after an exception: " + what;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  try {
    LogEvent(GMessage(GString(line.c_str(), GUTF8Encoding::Get())));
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
  InstallSignalHandlers();
  if (!InitFramework())
    return kFrameworkFailedExitCode;
  try {
    const int exitCode = RunProgram(argc, argv);
    ExitFrameworkNoThrow();
    return exitCode;
  } catch (...) {
    // The service, the arguments and the log file's users are gone by now.
    ReportUnexpectedException(std::current_exception());
    ShutdownLoggingNoThrow();
    ExitFrameworkNoThrow();
    return 1;
  }
}
