// GNVWatchdogService: the bodies of the watchdog's six control operations,
// over the generated service class.
#pragma once

#include <string>

#include "GNVSoapWatchdogService.h"

// Answers Ping at once; every other operation logs its name, posts the
// matching process-monitor call to the scheduler for the service thread and
// answers 0 at once. Used on one request thread per connection.
class GNVWatchdogService : public GNVSoap::WatchdogService {
 public:
  GNVWatchdogService() = default;
  ~GNVWatchdogService() override = default;

  // A new service on a copy of this context (same socket and settings).
  GNVSoap::WatchdogService* copy() override;

  // Web browsers send an HTTP Origin header: a page must not drive the
  // watchdog through the user's browser. Installs the header check on this
  // context; a request that carries the header is answered with a Client
  // fault and runs no operation.
  void RefuseOriginHeader();
  bool IsOriginRefused() const { return originRefused_; }

  // Refuses a request flagged by the header check, else dispatches it.
  int dispatch() override;

  int TerminateWatchedProcesses(int& result) override;
  int Ping(int& result) override;
  int ResetRestartCounts(int& result) override;
  int Quit(int& result) override;
  int StopMonitoringProcess(const std::string& inProcessName,
                            const std::string& inInstanceID,
                            int& result) override;
  int RestartWatchedProcesses(int& result) override;

 private:
  static int ParseHeader(struct soap* context, const char* key, const char* value);

  bool originRefused_ = false;
};
