// GNVProcessMonitor: the process check, the ping cycle and the requested
// operations on the watched processes.
#include "GNVProcessMonitor.h"

#include <atomic>
#include <ostream>
#include <vector>

#include "GEncoding.h"
#include "GException.h"
#include "GMessage.h"
#include "GNVDump.h"
#include "GNVLogFile.h"
#include "GNVPreferences.h"
#include "GNVSoapProxies.h"
#include "GNVWatchdogStrings.h"
#include "GNVWatchedProcess.h"

namespace {

// The monitor returned by Get; SetInstance swaps it atomically and deletes the one it replaces.
std::atomic<GNVProcessMonitor*> gInstance{nullptr};

// Instance ids are bytes; they are read as ASCII for messages and for comparison with a text id.
GString AsciiText(const GBuffer& bytes) {
  return GString(bytes, GASCIIEncoding::Get());
}

void LogProcessEvent(int id, const GNVWatchedProcess& process) {
  GMessage event(id);
  event.AddParameter(process.GetName());
  event.AddParameter(AsciiText(process.GetInstanceID()));
  LogEvent(event);
}

}  // namespace

// Takes ownership of the records from GetWatchedProcesses. A stored process id is adopted only
// when it is above 0, runs the record's executable and no record already holds it; a GException on
// the way is logged as a failed add and that record goes on without a process id, so the first
// check starts it.
GNVProcessMonitor::GNVProcessMonitor() {
  GNVPreferences* preferences = GNVPreferences::Get();
  pingInterval_ = preferences->GetPingInterval();
  preferences->GetWatchedProcesses(watchedProcesses_);
  for (int i = 0; i < watchedProcesses_.GetCount(); ++i) {
    GNVWatchedProcess* process = watchedProcesses_[i];
    try {
      const int processID =
          preferences->GetProcessID(process->GetApplicationName(), process->GetInstanceID());
      if (processID > 0 && CanAdoptProcess(processID, process->GetExecutablePath())) {
        process->SetProcessID(processID);
        // Its port is known only from the settings: read it now, so that the
        // adopted process is pinged and asked to quit like a started one.
        preferences->UpdateApplicationPort(process->GetApplicationName(), process->GetInstanceID());
      }
    } catch (const GException&) {
      // The arguments' place (%3) of this text stays as written.
      LogProcessEvent(kNVAddProcessFailedMessage, *process);
    }
  }
  // Started last, so the first ping round comes a full interval after construction.
  pingStopwatch_.Start();
}

// The monitor owns every record; those still watched are deleted with it.
GNVProcessMonitor::~GNVProcessMonitor() {
  for (int i = watchedProcesses_.GetCount() - 1; i >= 0; --i)
    delete watchedProcesses_[i];
}

GNVProcessMonitor* GNVProcessMonitor::Get() {
  return gInstance.load();
}

// Passing the current monitor again keeps it alive; passing null deletes the current one.
void GNVProcessMonitor::SetInstance(GNVProcessMonitor* monitor) {
  GNVProcessMonitor* old = gInstance.exchange(monitor);
  if (old != monitor)
    delete old;
}

// Refusing a process id that another record already holds keeps two records, such as two instances
// of one application, from watching the same process.
bool GNVProcessMonitor::CanAdoptProcess(int processID, const GPathName& executable) {
  if (!GNVWatchedProcess::IsProcessOfExecutable(processID, executable))
    return false;
  for (int i = 0; i < watchedProcesses_.GetCount(); ++i) {
    if (watchedProcesses_[i]->GetProcessID() == processID)
      return false;
  }
  return true;
}

// The record is taken out of the array before it is deleted, so the array holds no pointer to a
// deleted record.
void GNVProcessMonitor::RemoveAt(int index) {
  GNVWatchedProcess* process = watchedProcesses_[index];
  watchedProcesses_.RemoveAt(index);
  delete process;
}

void GNVProcessMonitor::StoreProcessID(const GNVWatchedProcess& process, int processID) {
  GNVPreferences* preferences = GNVPreferences::Get();
  // The session file is rewritten (and synced) only when its value changes.
  if (preferences->GetProcessID(process.GetApplicationName(), process.GetInstanceID()) ==
      processID) {
    return;
  }
  preferences->SetProcessID(process.GetApplicationName(), process.GetInstanceID(), processID);
}

void GNVProcessMonitor::CheckProcesses() {
  PingProcesses();
  CheckProcessesWithoutPing();
}

// Fills outHandles with the non-negative end handles, stopping at capacity, and returns how many
// were written.
int GNVProcessMonitor::GetEndHandles(int* outHandles, int capacity) const {
  int count = 0;
  for (int i = 0; i < watchedProcesses_.GetCount() && count < capacity; ++i) {
    const int handle = watchedProcesses_[i]->GetEndHandle();
    if (handle >= 0)
      outHandles[count++] = handle;
  }
  return count;
}

// A running record may get its pending quit sent again; an ended one is reported, forgotten or
// started again; the state is updated and the messages are logged last.
void GNVProcessMonitor::CheckProcessesWithoutPing() {
  GNVPreferences* preferences = GNVPreferences::Get();
  GArray<GString> started;
  GArray<GString> crashed;
  std::vector<GMessage> limitReached;
  // Walked from the end because RemoveAt shifts the later records down; the ones still to visit
  // keep their index.
  for (int i = watchedProcesses_.GetCount() - 1; i >= 0; --i) {
    GNVWatchedProcess* process = watchedProcesses_[i];
    // Seen running at the previous check, or started there: a process that
    // ends before any check saw it has crashed as well.
    const bool wasRunning = process->WasRunning() || process->WasStartedSinceLastTest();
    if (process->IsRunning()) {
      if (state_ == kQuitting && process->IsQuitPending())
        SendQuit(*process);
      continue;
    }
    // An end while quitting or restarting is not reported as a crash.
    if ((state_ == kStarting || state_ == kRunning) && wasRunning)
      crashed.InsertAt(crashed.GetCount(), process->GetName());
    // While restarting the record stays with -1 stored and is started by a check after UpdateState
    // has moved to starting; while quitting, or once stopped, it is deleted.
    if (process->IsStopped() || state_ == kQuitting || state_ == kRestarting) {
      StoreProcessID(*process, -1);
      if (state_ == kQuitting || process->IsStopped())
        RemoveAt(i);
      continue;
    }
    if (process->Start()) {
      StoreProcessID(*process, process->GetProcessID());
      started.InsertAt(started.GetCount(), process->GetName());
      preferences->UpdateApplicationPort(process->GetApplicationName(), process->GetInstanceID());
    } else {
      StoreProcessID(*process, -1);
      if (process->TakeLimitReached()) {
        GMessage event(kNVCrashLimitMessage);
        event.AddParameter(process->GetName());
        event.AddParameter(process->GetRestartCount());
        event.AddParameter(process->GetRestartPeriod());
        limitReached.push_back(event);
      }
    }
  }
  UpdateState(started);
  if (!crashed.IsEmpty()) {
    // Each crash message names the company and product, then the process.
    GString names = preferences->GetCompanyName();
    names.Append(GString(" "));
    names.Append(preferences->GetProductName());
    for (int i = 0; i < crashed.GetCount(); ++i) {
      GMessage event(kNVRestartedProcessMessage);
      event.AddParameter(names);
      event.AddParameter(crashed[i]);
      LogEvent(event);
    }
  }
  // After the crash that led to it.
  for (const GMessage& event : limitReached)
    LogEvent(event);
}

// Any start in this check keeps the state. A check that starts nothing moves starting to running
// and restarting to starting, so the following check starts the processes that have ended.
void GNVProcessMonitor::UpdateState(const GArray<GString>& started) {
  if (!started.IsEmpty())
    return;
  if (state_ == kStarting) {
    state_ = kRunning;
  } else if (state_ == kRestarting) {
    SetState(kStarting);
  }
}

void GNVProcessMonitor::SetState(uint32_t state) {
  state_ = state;
}

// Off when the interval is 0 or less. With an interval of 10, a check at 10.0 s skips and one at
// 10.1 s pings; each process whose Ping returns true is force-quit, and the stopwatch restarts
// after the round.
void GNVProcessMonitor::PingProcesses() {
  if (pingInterval_ <= 0)
    return;
  if (pingStopwatch_.GetElapsed() <= static_cast<double>(pingInterval_))
    return;
  for (int i = 0; i < watchedProcesses_.GetCount(); ++i) {
    GNVWatchedProcess* process = watchedProcesses_[i];
    if (!process->Ping())
      continue;
    switch (process->ForceQuit()) {
      case GNVWatchedProcess::ForceQuitResult::kSignalled:
        LogProcessEvent(kNVForceQuitMessage, *process);
        break;
      case GNVWatchedProcess::ForceQuitResult::kFailed:
        LogProcessEvent(kNVForceQuitFailedMessage, *process);
        break;
      case GNVWatchedProcess::ForceQuitResult::kNothingToSignal:
        break;  // nothing was signalled, so nothing was force-quit
    }
  }
  pingStopwatch_.Restart();
}

// Done only after Quit and once every record has been removed, which CheckProcessesWithoutPing
// does as each process is found ended.
bool GNVProcessMonitor::IsDone() const {
  return state_ == kQuitting && watchedProcesses_.IsEmpty();
}

void GNVProcessMonitor::Quit() {
  GNVDump::Stream() << "GNVProcessMonitor::Quit " << std::endl;
  SetState(kQuitting);
  QuitWatchedApplications();
}

// The records stay: each is started again by the checks once it has ended, with a fresh restart
// count.
void GNVProcessMonitor::RestartWatchedProcesses() {
  GNVDump::Stream() << "GNVProcessMonitor::RestartWatchedProcesses " << std::endl;
  SetState(kRestarting);
  QuitWatchedApplications();
  ResetRestartCounts();
}

// Processes neither seen running nor alive get their pending quit cleared, so the quitting check
// does not send to them.
void GNVProcessMonitor::QuitWatchedApplications() {
  for (int i = 0; i < watchedProcesses_.GetCount(); ++i) {
    GNVWatchedProcess* process = watchedProcesses_[i];
    // A process started since the last check has not been seen running yet,
    // but must be asked too, or a quit would wait for it for ever.
    if (process->WasRunning() || process->IsProcessAlive())
      SendQuit(*process);
    else
      process->SetQuitPending(false);
  }
}

void GNVProcessMonitor::SendQuit(GNVWatchedProcess& process) {
  auto proxy = CreateWatchedAppProxy(process.GetApplicationName(), process.GetInstanceID());
  const bool delivered = InvokeSoapCall(*proxy, &WatchedApp::WatchedAppProxy::Quit,
                                        GBuffer("Sending quit to watched application"));
  // One that could not be delivered (the engine does not listen yet, or
  // did not answer in time) is sent again at the next check while quitting.
  process.SetQuitPending(!delivered);
}

void GNVProcessMonitor::ResetRestartCounts() {
  GNVDump::Stream() << "GNVProcessMonitor::ResetRestartCounts " << std::endl;
  for (int i = 0; i < watchedProcesses_.GetCount(); ++i)
    watchedProcesses_[i]->ResetRestartCount();
}

// A failed Terminate is only written to the dump stream; the record is kept.
void GNVProcessMonitor::TerminateWatchedProcesses() {
  for (int i = 0; i < watchedProcesses_.GetCount(); ++i) {
    GNVWatchedProcess* process = watchedProcesses_[i];
    if (!process->Terminate()) {
      GNVDump::Stream() << "GNVProcessMonitor: failed to kill " << process->GetName() << "( "
                        << process->GetInstanceID() << ")." << std::endl;
    }
  }
}

// Removes and deletes the first record whose name and ASCII instance id both match; with no match
// nothing changes.
void GNVProcessMonitor::StopMonitoringProcess(const GString& inProcessName,
                                              const GString& inInstanceID) {
  for (int i = 0; i < watchedProcesses_.GetCount(); ++i) {
    GNVWatchedProcess* process = watchedProcesses_[i];
    if (process->GetName() == inProcessName &&
        AsciiText(process->GetInstanceID()) == inInstanceID) {
      RemoveAt(i);
      return;
    }
  }
}
