// PNVApplication: the service thread's loop and the main thread's parking.
#include "PNVApplication.h"

#include <cstdlib>

#include "GException.h"
#include "GMessage.h"
#include "GMutex.h"
#include "GNVLogFile.h"
#include "GSignal.h"
#include "GStopwatch.h"
#include "GString.h"
#include "GThread.h"

namespace {

constexpr int kIdleSignal = 100;
constexpr int kPeriodicSignal = 101;

// Stops the servers when the service loop is left, normally or not.
class StopServersGuard {
 public:
  explicit StopServersGuard(GNVApplication& application) : application_(application) {}
  ~StopServersGuard() {
    try {
      application_.StopServers();
    } catch (...) {
    }
  }
  StopServersGuard(const StopServersGuard&) = delete;
  StopServersGuard& operator=(const StopServersGuard&) = delete;

 private:
  GNVApplication& application_;
};

// Runs body while holding mutex when useLock is set; does nothing when another
// thread holds it. Without useLock, body runs unguarded.
template <class Body>
void RunIfMutexFree(GMutex& mutex, bool useLock, Body body) {
  if (!useLock) {
    body();
    return;
  }
  if (!mutex.TryLock())
    return;
  GMutexLocker locker(mutex, GMutexLocker::AdoptLock{});
  body();
}

// Logs the failure and ends the process at once: static destructors must not
// run while other threads still work.
[[noreturn]] void ExitAfterUnexpectedException(const char* what) {
  GString text("The service thread met an unexpected exception: ");
  text.Append(GString(what));
  LogEvent(GMessage(text));
  std::_Exit(1);
}

}  // namespace

PNVApplication::~PNVApplication() = default;

void PNVApplication::Run() {
  {
    std::lock_guard<std::mutex> lock(mainLoopMutex_);
    exception_.reset();
    mainLoopStopped_ = false;
  }
  GThread::Start(&PNVApplication::ServiceThread, this);
  std::unique_lock<std::mutex> lock(mainLoopMutex_);
  mainLoopCondition_.wait(lock, [this] { return mainLoopStopped_; });
  if (exception_ != nullptr)
    throw GCustomException(exception_->GetCode(), exception_->GetFullMessageText());
}

void PNVApplication::ServiceThread(void* application) {
  static_cast<PNVApplication*>(application)->ServiceLoop();
}

void PNVApplication::ServiceLoop() {
  try {
    Startup();
    StartServers();
    {
      StopServersGuard guard(*this);
      GStopwatch stopwatch;
      stopwatch.Start();
      GMutex& applicationMutex = GetApplicationMutex();
      int64_t deadline = MonotonicNanoseconds();
      while (!IsDone()) {
        RunIfMutexFree(applicationMutex, useApplicationLock_, [&] {
          if (stopwatch.GetElapsed() >= 1.0) {
            EmitSignal(kIdleSignal);
            EmitSignal(kPeriodicSignal);
            stopwatch.Restart();
          }
          Tick();
        });
        deadline = SleepToNextTick(deadline);
      }
    }
    Shutdown();
  } catch (const GException& exception) {
    {
      std::lock_guard<std::mutex> lock(mainLoopMutex_);
      exception_ =
          std::make_unique<GCustomException>(exception.GetCode(), exception.GetFullMessageText());
    }
  } catch (const std::exception& exception) {
    ExitAfterUnexpectedException(exception.what());
  } catch (...) {
    ExitAfterUnexpectedException("unknown");
  }
  StopMainLoop();
}

int64_t PNVApplication::NextTickDeadline(int64_t previous, int64_t period, int64_t now) {
  const int64_t next = previous + period;
  return next > now ? next : now;
}

int64_t PNVApplication::SleepToNextTick(int64_t deadline) {
  constexpr int64_t kNanosecondsPerMillisecond = 1000000;
  const int64_t next =
      NextTickDeadline(deadline, static_cast<int64_t>(tickSleep_) * kNanosecondsPerMillisecond,
                       MonotonicNanoseconds());
  if (++passesSinceWakeWait_ < wakePasses_) {
    SleepUntil(next);
    return next;
  }
  passesSinceWakeWait_ = 0;
  int handles[kMaxWakeHandles];
  const int count = GetWakeHandles(handles, kMaxWakeHandles);
  if (count <= 0) {
    SleepUntil(next);
  } else if (SleepUntilReadable(next, handles, count)) {
    // One wake per wait at most: a handle that stays readable cannot spin
    // the loop.
    RunWake();
    SleepUntil(next);
  }
  return next;
}

void PNVApplication::RunWake() {
  RunIfMutexFree(GetApplicationMutex(), useApplicationLock_, [this] { Wake(); });
}

void PNVApplication::StopMainLoop() {
  // The last touch of the application by the service thread: once the main
  // thread is awake it may destroy the object.
  std::lock_guard<std::mutex> lock(mainLoopMutex_);
  mainLoopStopped_ = true;
  mainLoopCondition_.notify_all();
}
