// PNVApplication: runs a GNVApplication on a service thread of its own while
// the main thread parks until the service is done.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "GException.h"
#include "GNVApplication.h"

// The service thread starts the servers, then ticks every tickSleep_
// milliseconds (under a try-lock of the application mutex) and emits the
// framework signals 100 and 101 once a second, until IsDone; then it stops
// the servers, calls Shutdown and wakes the main thread. A framework
// exception on the service thread is handed to the main thread and thrown
// there by Run; any other exception ends the process with status 1.
class PNVApplication : public GNVApplication {
 public:
  PNVApplication() = default;
  ~PNVApplication() override;

  // Starts the service thread and parks until it is done. Throws a
  // GCustomException with the code and full text of a framework exception
  // that ended the service thread.
  void Run() override;

 protected:
  static void ServiceThread(void* application);

 private:
  // The service thread's body, up to the wake-up of the main thread.
  void ServiceLoop();
  // Wakes the parked main thread; a wake-up before it parks is remembered.
  void StopMainLoop();

  // The main loop: guards the stop flag and the hand-over slot.
  std::mutex mainLoopMutex_;
  std::condition_variable mainLoopCondition_;
  bool mainLoopStopped_ = false;
  std::unique_ptr<GException> exception_;
};
