// GNVWatchdogService: the bodies of the watchdog's six control operations,
// over the generated service class.
#pragma once

#include <cstddef>
#include <string>

#include "GNVRequestScan.h"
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

  // Installs on this context what every request is held to, over the
  // reader, HTTP parsers and hooks it has now:
  // - Web browsers send an HTTP Origin header (in any spelling HTTP allows):
  //   a page must not drive the watchdog through the user's browser. Such a
  //   request is answered with a Client fault and runs no operation; no
  //   answer grants cross-origin access, and an OPTIONS preflight gets 405.
  // - A request above kMaxRequestBytes is refused: with HTTP 413 when its
  //   Content-Length says so, else by closing the connection once that many
  //   bytes have been read.
  // - Multi-reference ids and hrefs are not resolved (gSOAP's tree mode), so
  //   no request costs more than reading it.
  // - The request's bytes are scanned as they are received (GNVRequestScan):
  //   the HTTP header as header text, the body as its bytes without the
  //   chunk framing, however they are split between chunks and receives.
  //   Text that is not strict UTF-8, a NUL byte, a character reference the
  //   runtime reads otherwise than XML does, markup on whose form the
  //   runtime's reading depends and that is not well-formed, and multipart
  //   and DIME bodies are refused. StopMonitoringProcess also refuses
  //   decoded text that is not valid UTF-8.
  // - A request ends where its body ends (its Content-Length, its last
  //   chunk, or the end of input): nothing past it is read, and an envelope
  //   that is not complete by then is refused at once.
  // A refused request runs no operation and is answered with a Client fault
  // (HTTP 500), however its bytes were split; then the connection closes.
  void ApplyRequestPolicy();
  bool IsOriginRefused() const { return originRefused_; }

  // Serves one request (the contexts keep no connection alive): the
  // runtime's serving, except that a refusal made while receiving is what a
  // failed request is answered with.
  int serve() override;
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
  using HeaderParser = int (*)(struct soap*, const char*, const char*);
  using HttpParser = int (*)(struct soap*);
  using Reader = size_t (*)(struct soap*, char*, size_t);

  static int ParseHeader(struct soap* context, const char* key, const char* value);
  // The runtime's HTTP parser; once it has read the header, tells the scan
  // where the header ended and how long the body is.
  static int ParseHttp(struct soap* context);
  static int RefusePreflight(struct soap* context);
  // The runtime's socket reader, which reads nothing once the request is
  // refused or its body is complete: the runtime may read on past either,
  // and the client waits for the answer.
  static size_t ReceiveUnlessDone(struct soap* context, char* buffer, size_t size);
  // Scans what the runtime received; drops bytes past a sized body's end.
  static int ScanReceived(struct soap* context, const char* data, size_t length);
  // Ends the receiving: reads the rest of the body, then answers the
  // refusal the scan made, if any (the runtime may read on past the block it
  // refused), and refuses a request whose last bytes begin a character or
  // reference that never ends.
  static int FinishReceiving(struct soap* context);
  // Reads and scans the rest of a sized or chunked body.
  void ReadRestOfBody();
  // Marks the request's end: a character or reference under way is cut
  // short.
  void EndInput();
  // Answers a Client fault with text and no Header; the operation's result.
  int Refuse(const char* text);
  // SOAP_OK while the scan has refused nothing; else makes its refusal this
  // request's error (a Client fault) and returns SOAP_FAULT.
  int RefusalResult();

  // What the policy was installed over.
  HeaderParser parseHeader_ = nullptr;
  HttpParser parseHttp_ = nullptr;
  Reader receive_ = nullptr;

  bool originRefused_ = false;
  // True once the request's end has been met: the end of input, of a sized
  // body or of a chunked body's last chunk.
  bool inputEnded_ = false;
  // True once the runtime has read the envelope to its end.
  bool envelopeRead_ = false;
  GNVRequestScan scan_;
};
