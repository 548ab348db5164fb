// The watchdog program's entry, its verbs and the end of a run.
#pragma once

class GPathName;

// Exit code when the framework cannot start (EX_SOFTWARE): no other outcome
// uses it, and it stays below the codes a shell gives to signals.
constexpr int kFrameworkFailedExitCode = 70;

// The whole program: SIGTERM handler, framework start, the verbs "install"
// and "uninstall" as the only argument, otherwise the service until it is
// done. Returns the exit code: kFrameworkFailedExitCode when the framework
// cannot start; 0 or 1 for a verb; 0 after "-h" or a normal run; 1 when a
// framework exception ended the service (it is logged to log.txt first) or
// any other exception reached it (reported on standard error and in
// log.txt when open, after the clean-up of logging and the framework).
int WatchdogMain(int argc, char** argv);

// SIGTERM: asks a running service to make the monitor quit; nothing before
// the service exists or after it is gone.
void HandleSigTerm(int signalNumber);
// Installs HandleSigTerm (SA_RESTART) and ignores SIGPIPE: a diagnostic
// line written to a pipe whose reader has gone fails instead of ending
// the process.
void InstallSignalHandlers();
// Keeps the heap from handing memory back to the system at every request:
// each SOAP context (about 160 KB) would otherwise be mapped, zeroed page by
// page and unmapped again.
void TuneMemoryAllocator();

// "install": resolves the application folder and runs the install hook.
bool SvcInstall();
// "uninstall": asks a running watchdog to quit, then, 2 seconds later, to
// terminate its watched processes, and runs the uninstall hook. True once
// the hook has run, whether or not a watchdog answered.
bool SvcUninstall();

// Run a platform hook under the install mutex.
void RunInstallHook(const GPathName& applicationFolder);
void RunUninstallHook(const GPathName& applicationFolder);
// Registering the service with the system: nothing to do on this platform.
void PlatformInstallHook(const GPathName& applicationFolder);
void PlatformUninstallHook(const GPathName& applicationFolder);

// The end of a run: SOAP proxies, the log file, the flavour record.
void ShutdownLogging();
