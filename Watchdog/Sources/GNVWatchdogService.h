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
  // - Every byte of a request must be strict UTF-8 (RFC 3629: no overlong
  //   form, surrogate, code above U+10FFFF, stray continuation byte, or
  //   sequence cut short by a further byte or by the end of the request),
  //   checked as the text it carries before the runtime parses it: the HTTP
  //   header as header text, the body as its bytes without the chunk
  //   framing, however the bytes are split between chunks and receives.
  //   StopMonitoringProcess also refuses decoded text that is not valid
  //   UTF-8 (from a character reference to a surrogate).
  // - A request holding a NUL byte, or a numeric character reference that
  //   the runtime's reader decodes to U+0000 (where it would cut the text
  //   short), is refused.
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
  static int ParseHeader(struct soap* context, const char* key, const char* value);
  // The runtime's HTTP parser; once it has read the header, settles whether
  // a refusal the scan made in the header's receives lies in the header, and
  // turns the scan to the body.
  static int ParseHttp(struct soap* context);
  static int RefusePreflight(struct soap* context);
  // The runtime's socket reader, which reads nothing once the scan has
  // refused the request: the runtime may read on past a refusal, and the
  // client waits for the answer.
  static size_t ReceiveUnlessRefused(struct soap* context, char* buffer, size_t size);
  static int ScanReceived(struct soap* context, const char* data, size_t length);
  // Ends the receiving: reads the rest of a sized body, then answers the
  // refusal the scan made, if any (the runtime may read on past the block it
  // refused), and refuses a request whose last bytes begin a character that
  // never ends.
  static int FinishReceiving(struct soap* context);
  // Answers a Client fault with text and no Header; the operation's result.
  int Refuse(const char* text);
  // SOAP_OK while the scan has refused nothing; else makes its refusal this
  // request's error (a Client fault) and returns SOAP_FAULT.
  int RefusalResult();
  // Scans bytes that come before the decision whether an HTTP header leads
  // the request, or belong to the header.
  void ScanHeaderBytes(const char* bytes, size_t size);
  // Scans bytes of the body.
  void ScanBodyBytes(const char* bytes, size_t size);

  // The UTF-8 sequence under way at the end of the bytes scanned so far:
  // the continuation bytes it still needs and the range of the next one.
  struct Utf8Sequence {
    int remaining = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
  };
  // Takes byte into sequence; false when byte cannot stand there in strict
  // UTF-8: a continuation byte out of the range its lead byte allows
  // (overlong forms, surrogates, codes above U+10FFFF), a continuation byte
  // without a lead byte, any other byte before the sequence under way is
  // complete, or a byte that leads no character (C0, C1, F5 to FF).
  static bool TakeUtf8Byte(Utf8Sequence& sequence, unsigned char byte);

  // What the runtime's reader of a reference takes after an '&': at most
  // kReferenceLength characters, up to a ';'.
  static constexpr int kReferenceLength = 7;
  struct Reference {
    bool open = false;
    int length = 0;
    char taken[kReferenceLength + 1] = {};
  };
  // Takes c into reference; true when a reference completes that the
  // runtime decodes to U+0000. Every '&' starts one, also an '&' among the
  // characters another has taken: the runtime reads no reference in a
  // comment or a CDATA section, where such an '&' may stand.
  static bool TakeReferenceChar(Reference& reference, char c);

  // Where the request's bytes are: before the runtime's decision whether an
  // HTTP header leads (blanks and a byte order mark), in the header, in the
  // body, or past a header the runtime refused (not read).
  enum class Part { kLead, kLeadBom1, kLeadBom2, kLeadAfterBom, kHeader, kBody, kUnread };

  bool originRefused_ = false;
  Part part_ = Part::kLead;
  Utf8Sequence utf8_;
  Reference reference_;
  // While the runtime reads the header: where its current block starts in
  // the request and how long it is, and the first refusal in those bytes
  // with its place, which stands only when the header reaches past it.
  size_t headerBlockStart_ = 0;
  size_t headerBlockLength_ = 0;
  const char* headerRefusal_ = nullptr;
  size_t headerRefusalAt_ = 0;
  // Body bytes scanned.
  size_t bodyBytes_ = 0;
  // The fault text of the refusal the scan made; null while none.
  const char* receiveRefusal_ = nullptr;
};
