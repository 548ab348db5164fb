// GNVWatchdogService: the bodies of the watchdog's six control operations,
// over the generated service class.
#pragma once

#include <cstddef>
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

  // Control requests are a few hundred bytes.
  static constexpr int kMaxRequestBytes = 16 * 1024;

  // Installs on this context what every request is held to:
  // - Web browsers send an HTTP Origin header (in any spelling HTTP allows):
  //   a page must not drive the watchdog through the user's browser. Such a
  //   request is answered with a Client fault and runs no operation; no
  //   answer grants cross-origin access, and an OPTIONS preflight gets 405.
  // - A request above kMaxRequestBytes is refused: with HTTP 413 when its
  //   Content-Length says so, else by closing the connection once that many
  //   bytes have been read.
  // - Multi-reference ids and hrefs are not resolved (gSOAP's tree mode), so
  //   no request costs more than reading it.
  // - Text is taken as UTF-8; StopMonitoringProcess refuses text that is not
  //   valid UTF-8 with a Client fault. A request holding a NUL byte or a
  //   character reference to U+0000 (where the runtime would cut the text
  //   short) is refused with a Client fault.
  void ApplyRequestPolicy();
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
  static int RefusePreflight(struct soap* context);
  static int ScanReceived(struct soap* context, const char* data, size_t length);
  // Answers a Client fault with text and no Header; the operation's result.
  int Refuse(const char* text);

  bool originRefused_ = false;
  // How far the bytes received so far are into a character reference to
  // U+0000 (ScanReceived).
  int nulReference_ = 0;
};
