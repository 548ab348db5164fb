// GProcessInfo: questions about the machine's processes, with its platform
// implementation PMacXProcessInfo over the kernel's process table.
#pragma once

#include <string>

#include "GArray.h"
#include "GBuffer.h"
#include "GString.h"

// The process table behind an abstract interface; one process-wide instance,
// installed at platform start. Every call reads the table afresh, so the
// operations may be called from any thread.
class GProcessInfo {
 public:
  // The installed instance; null before platform start and after stop.
  static GProcessInfo* Get();
  // Deletes the installed instance (when there is one) and installs
  // `instance`, which may be null. The instance is owned from then on.
  static void SetInstance(GProcessInfo* instance);

  GProcessInfo() = default;
  GProcessInfo(const GProcessInfo&) = delete;
  GProcessInfo& operator=(const GProcessInfo&) = delete;
  virtual ~GProcessInfo();

  // The size of the physical memory in bytes (at most 0xFFFFFFFF); 0 when
  // it cannot be found out.
  virtual unsigned GetPhysicalMemory() = 0;
  // The largest memory size the program may plan with.
  virtual int GetMemoryLimit() = 0;
  // The part of the memory limit the program may use.
  virtual int GetUsableMemoryLimit() = 0;
  // Empties `pids`, then appends, in table order, the id of every running
  // process (of the calling user only when `ownUserOnly`) whose command
  // name matches `name`.
  virtual void GetProcessIDsByName(const GString& name, GArray<int>& pids, bool ownUserOnly) = 0;
  // Empties `names`, then appends the command name of every running process
  // (of the calling user only when `ownUserOnly`) in the ASCII encoding.
  virtual void GetProcessNames(GArray<GString>& names, bool ownUserOnly) = 0;
  // The calling process's id.
  virtual int GetCurrentProcessID() = 0;
  // True when `pid` is greater than 0 and names a living process; a process
  // that has ended but is not yet reaped (a zombie) is not running.
  virtual bool IsProcessRunning(int pid) = 0;
};

// The process table read from the kernel's process file system. Command
// names are kept to the kernel's 15 bytes; names that long are confirmed
// against the process's executable (see GetProcessIDsByName).
class PMacXProcessInfo : public GProcessInfo {
 public:
  // One record of the table that ReadProcessTable fills.
  struct ProcessRecord {
    int pid;
    char command[16];  // NUL-terminated, at most 15 bytes
  };

  // Framework start: makes the process table readable. Before it and after
  // ClearFunctions, the table cannot be read: IsProcessRunning answers false
  // and the lists stay empty.
  static void InitFunctions();
  // Framework stop: the counterpart of InitFunctions.
  static void ClearFunctions();

  // Fills `table` with one ProcessRecord per running process (zombies left
  // out), of the calling user only when `ownUserOnly`. False when the table
  // cannot be read; `table` is empty then.
  static bool ReadProcessTable(GBuffer& table, bool ownUserOnly);

  unsigned GetPhysicalMemory() override;
  // Always 2147483647.
  int GetMemoryLimit() override;
  // GetMemoryLimit of this object.
  int GetUsableMemoryLimit() override;
  // The name is compared as ASCII bytes over at most 16 of them: a name of
  // 16 bytes or more matches every process whose executable's file name
  // starts with those 16 bytes; a shorter one matches only that exact name.
  void GetProcessIDsByName(const GString& name, GArray<int>& pids, bool ownUserOnly) override;
  void GetProcessNames(GArray<GString>& names, bool ownUserOnly) override;
  int GetCurrentProcessID() override;
  // A process whose entry cannot be read (the process file system hides it)
  // is asked for with a null signal.
  bool IsProcessRunning(int pid) override;

  // Reads the process file system below `root` in place of "/proc" (an empty
  // text restores "/proc"). Call while no other thread uses the table.
  static void SetProcRootForTesting(const std::string& root);
};

// Questions about the login session, behind an abstract interface.
class GSessionInfo {
 public:
  // The process's instance, created on first use and deleted at exit.
  static GSessionInfo* Get();

  GSessionInfo() = default;
  GSessionInfo(const GSessionInfo&) = delete;
  GSessionInfo& operator=(const GSessionInfo&) = delete;
  virtual ~GSessionInfo();

  virtual int GetSessionID() = 0;
  // Empties `ids` and appends the ids of the known sessions.
  virtual void GetSessionIDs(GArray<int>& ids) = 0;
  virtual GBuffer GetSessionName() = 0;

 private:
  static void DestroyInstanceAtExit();
};

// The single session this platform knows of: id -1, an empty name.
class PMacSessionInfo : public GSessionInfo {
 public:
  PMacSessionInfo();

  int GetSessionID() override;
  void GetSessionIDs(GArray<int>& ids) override;
  GBuffer GetSessionName() override;

 private:
  int sessionId_;
};
