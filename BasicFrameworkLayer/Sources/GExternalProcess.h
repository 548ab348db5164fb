// GExternalProcess: the handle of another process (launch, poll, priority,
// terminate) over its platform implementation PMacExternalProcessImp.
#pragma once

#include "GArray.h"
#include "GNonCopyable.h"
#include "GString.h"

class GPathName;

// What a platform must offer to handle another process.
class GExternalProcessImp : private GNonCopyable {
 public:
  virtual ~GExternalProcessImp();

  // Starts `program` (an absolute path) as a child process with `arguments`.
  // Without `verbatim` each argument is escaped and wrapped in double quotes
  // first. `reserved` is not used on this platform. False when the program
  // file does not exist or no process could be created; a program that then
  // cannot be executed ends with exit code 1. Throws GSimpleException 40068
  // for a relative path, 40017 for more than kMaxLaunchArguments arguments
  // and 40004 for an argument that does not convert to UTF-8 exactly (an
  // invalid byte or a NUL); nothing is started then.
  virtual bool Launch(const GPathName& program,
                      const GArray<GString>& arguments,
                      int reserved,
                      bool verbatim) = 0;
  // True while the process runs (a stopped process still runs). Collects
  // the exit code of a child that has ended and forgets its id.
  virtual bool IsRunning() = 0;
  // The exit code collected by IsRunning: 0 until then; for a child ended
  // by a signal, 128 + the signal number.
  virtual int GetExitCode() = 0;
  // Sets the nice value of every thread of the process. False when there is
  // no process or the system refuses (for instance a lower nice value
  // without the right to raise priorities).
  virtual bool SetPriority(int priority) = 0;
  // Asks the process to end (SIGTERM) without waiting for it; forgets its id
  // when the signal was sent. False when there is no process or the signal
  // could not be sent.
  virtual bool Terminate() = 0;
  // The process id; 0 when there is none.
  virtual int GetPID() = 0;

 protected:
  GExternalProcessImp() = default;
};

// The POSIX process calls.
class PMacExternalProcessImp : public GExternalProcessImp {
 public:
  // The most arguments Launch passes besides the program itself.
  static constexpr int kMaxLaunchArguments = 30;

  // A handle of `pid`; an id of 0 or less means no process.
  explicit PMacExternalProcessImp(int pid);
  ~PMacExternalProcessImp() override;

  bool Launch(const GPathName& program,
              const GArray<GString>& arguments,
              int reserved,
              bool verbatim) override;
  bool IsRunning() override;
  int GetExitCode() override;
  bool SetPriority(int priority) override;
  bool Terminate() override;
  int GetPID() override;

 private:
  int pid_;
  int exitCode_;
};

// The handle: owns one platform implementation. It neither waits for nor
// ends the process when destroyed.
class GExternalProcess : private GNonCopyable {
 public:
  // A handle of an existing process; an id of 0 or less means no process.
  explicit GExternalProcess(int pid);
  ~GExternalProcess();

  // GExternalProcessImp::SetPriority.
  bool SetPriority(int priority);
  // GExternalProcessImp::Terminate.
  bool Terminate();

 private:
  GExternalProcessImp* imp_;
};
