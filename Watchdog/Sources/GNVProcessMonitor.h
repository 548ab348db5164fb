// GNVProcessMonitor: the watchdog's list of watched processes, the process
// check that restarts crashed ones, the ping cycle that force-quits hung
// ones, and the operations requested over the control service.
#pragma once

#include <cstdint>

#include "GArray.h"
#include "GStopwatch.h"
#include "GString.h"

class GNVWatchedProcess;
class GPathName;

// A process-wide singleton. Built on the main thread before the service
// thread starts; every other operation runs on the service thread (its tick
// and the requests its scheduler runs between ticks), so it has no lock.
// Owns its watched-process records; deleting a record or the monitor never
// signals a process.
class GNVProcessMonitor {
 public:
  enum State : uint32_t {
    kStarting = 0,    // a process found dead is started; crashes reported
    kRunning = 1,     // as starting
    kQuitting = 2,    // nothing started; dead processes dropped
    kRestarting = 3,  // nothing started; dead processes kept with id -1
  };

  // Reads the ping interval and the watched processes from the preferences
  // and adopts each process whose stored id still runs its executable
  // (reading its port then). A failed lookup logs event 40950007 and leaves
  // that record without an id.
  GNVProcessMonitor();
  GNVProcessMonitor(const GNVProcessMonitor&) = delete;
  GNVProcessMonitor& operator=(const GNVProcessMonitor&) = delete;
  // Deletes the records, last to first.
  ~GNVProcessMonitor();

  // The singleton, or null before the service has set it and after it has
  // cleared it. Safe to read from any thread.
  static GNVProcessMonitor* Get();
  // Deletes the monitor held before (if any) and holds `monitor` (may be
  // null).
  static void SetInstance(GNVProcessMonitor* monitor);

  // The process check: the ping cycle, then each record last to first:
  // restarts a process that is gone (as far as the state and its restart
  // limit allow), drops stopped records, stores changed ids in the session
  // file, and while quitting asks again a running process whose quit request
  // was not delivered. Finally logs event 40950000 for each process that was
  // running at the previous check, or started there, and is gone now, then
  // event 40950008 for each process whose restart limit has just stopped
  // its restarts. Exceptions of the preferences pass on.
  void CheckProcesses();
  // The same check without the ping cycle, for a process that has ended
  // between two checks: the ping cycle keeps the pace of the regular checks.
  void CheckProcessesWithoutPing();
  // Writes to outHandles, up to capacity, the handles of the processes that
  // the last check found running: each becomes readable when its process
  // ends. Returns how many it wrote.
  int GetEndHandles(int* outHandles, int capacity) const;
  // Once the ping interval has passed: pings every record and force-quits
  // those that stopped answering (events 40950009 / 40950010).
  void PingProcesses();
  // True when quitting and no record is left.
  bool IsDone() const;
  // Quitting state; asks the running applications to quit.
  void Quit();
  // Restarting state; asks the running applications to quit and resets the
  // restart counters. The next check returns to the starting state.
  void RestartWatchedProcesses();
  void ResetRestartCounts();
  // Sends SIGTERM to every record's process and stops the records.
  void TerminateWatchedProcesses();
  // Drops the first record with that name and instance id (exact
  // comparison); the process is not signalled.
  void StopMonitoringProcess(const GString& inProcessName, const GString& inInstanceID);

  uint32_t GetState() const { return state_; }
  const GArray<GNVWatchedProcess*>& GetWatchedProcesses() const { return watchedProcesses_; }

 private:
  // Asks every record's application that ran at the last check, or runs
  // now, to quit over SOAP.
  void QuitWatchedApplications();
  // Sends one quit request; the record remembers whether it was delivered.
  void SendQuit(GNVWatchedProcess& process);
  // Stores the id in the session file unless it holds that value already.
  void StoreProcessID(const GNVWatchedProcess& process, int processID);
  void SetState(uint32_t state);
  void UpdateState(const GArray<GString>& started);
  // True when processID runs the executable and no record holds it yet.
  bool CanAdoptProcess(int processID, const GPathName& executable);
  void RemoveAt(int index);

  uint32_t state_ = kStarting;
  GArray<GNVWatchedProcess*> watchedProcesses_;
  GStopwatch pingStopwatch_;
  int32_t pingInterval_ = 0;  // seconds; 0 or less: no pings
};
