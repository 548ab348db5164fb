// GNVApplication: the periodic service's base: its SOAP servers and the
// operations a service gives (tick, start-up, shut-down, done test, run).
#pragma once

#include "GArray.h"
#include "GMutex.h"
#include "GNonCopyable.h"

class GNVSoapServer;

// Owns its SOAP servers. Built and destroyed on the main thread; the servers
// are started, checked and stopped by the service thread only.
class GNVApplication : GNonCopyable {
 public:
  GNVApplication() = default;
  // Deletes every server, the last first.
  virtual ~GNVApplication();

  // One pass of the service's work.
  virtual void Tick() = 0;
  virtual void Startup() {}
  virtual void Shutdown() {}
  virtual bool IsDone() { return done_; }
  // Runs the service until it is done.
  virtual void Run() = 0;
  // Handles (descriptors) whose readiness ends the wait between two ticks
  // early: writes at most `capacity` of them to `outHandles` and returns how
  // many it wrote. None by default.
  virtual int GetWakeHandles(int* outHandles, int capacity) {
    (void)outHandles;
    (void)capacity;
    return 0;
  }
  // Runs between two ticks, under the application mutex, when a wake handle
  // has become readable; it must make that handle no longer offered or no
  // longer readable.
  virtual void Wake() {}

  // Run(); throws what Run throws.
  void Execute() { Run(); }
  // Appends server; the application owns it.
  void AddServer(GNVSoapServer* server);
  // Asks every server to follow a changed port.
  void CheckServerPorts();
  // Starts the servers not yet started, under the application mutex. A
  // server whose start threw is not counted, so a later call retries it.
  void StartServers();
  // Stops the started servers, the last started first.
  void StopServers();

  // The process-wide application mutex, taken by the service thread only.
  static GMutex& GetApplicationMutex();

 protected:
  int tickSleep_ = 20;  // milliseconds between passes of the service loop
  bool useApplicationLock_ = true;
  bool done_ = false;

 private:
  GArray<GNVSoapServer*> servers_;
  int startedCount_ = 0;
};
