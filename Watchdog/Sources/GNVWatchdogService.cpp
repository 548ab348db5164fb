// The watchdog's control operations: each hands its work to the service
// thread through the scheduler and answers at once.
#include "GNVWatchdogService.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GNVDump.h"
#include "GNVMethodRequest.h"
#include "GNVProcessMonitor.h"
#include "GNVScheduler.h"
#include "GString.h"

namespace {

// Posts a call of method on the monitor without arguments.
void PostMonitorCall(const char* name, void (GNVProcessMonitor::*method)()) {
  GNVDump::Stream() << name << std::endl;
  GNVScheduler::Get()->Post(
      new GNVObjectMethodRequest0<GNVProcessMonitor, void (GNVProcessMonitor::*)()>(
          GNVProcessMonitor::Get(), method));
}

// The runtime's header parser, the same for every context.
using HeaderParser = int (*)(struct soap*, const char*, const char*);
std::atomic<HeaderParser> defaultParseHeader{nullptr};

// True when the header name key is name in any case; gSOAP keeps the white
// space that may stand before the colon.
bool IsHeaderName(const char* key, const char* name) {
  for (; *key != '\0' && *name != '\0'; ++key, ++name) {
    if (std::tolower(static_cast<unsigned char>(*key)) !=
        std::tolower(static_cast<unsigned char>(*name)))
      return false;
  }
  while (*key == ' ' || *key == '\t')
    ++key;
  return *key == '\0' && *name == '\0';
}

constexpr const char* kNotUtf8 = "Text that is not valid UTF-8 is refused";

constexpr const char* kNul = "Text holding the character U+0000 is refused";

// The runtime's HTTP parser and socket reader, the same for every context.
using HttpParser = int (*)(struct soap*);
std::atomic<HttpParser> defaultParseHttp{nullptr};
using Reader = size_t (*)(struct soap*, char*, size_t);
std::atomic<Reader> defaultReceive{nullptr};

// True when the runtime takes byte for a blank before a request's first
// character.
bool IsLeadBlank(unsigned char byte) {
  return byte <= 0x20;
}

bool IsLetter(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// True when bytes are valid UTF-8 throughout.
bool IsExactUtf8(const std::string& bytes) {
  GBuffer utf16;
  return GUTF8Encoding::Get()->ConvertToUnicode(
             GBuffer(bytes.data(), static_cast<int>(bytes.size())), GUnicodeEncoding::Get(),
             utf16) == GEncoding::kComplete;
}

}  // namespace

void GNVWatchdogService::ApplyRequestPolicy() {
  if (fparsehdr != &GNVWatchdogService::ParseHeader) {
    defaultParseHeader = fparsehdr;
    fparsehdr = &GNVWatchdogService::ParseHeader;
  }
  if (fparse != &GNVWatchdogService::ParseHttp) {
    defaultParseHttp = fparse;
    fparse = &GNVWatchdogService::ParseHttp;
  }
  if (frecv != &GNVWatchdogService::ReceiveUnlessRefused) {
    defaultReceive = frecv;
    frecv = &GNVWatchdogService::ReceiveUnlessRefused;
  }
  fopt = &GNVWatchdogService::RefusePreflight;
  // A fault is answered to a client that has ended its half of the
  // connection, as any other answer is: the runtime's poll before it sends a
  // fault takes that end of input for a dead connection.
  fpoll = nullptr;
  fpreparerecv = &GNVWatchdogService::ScanReceived;
  fpreparefinalrecv = &GNVWatchdogService::FinishReceiving;
  part_ = Part::kLead;
  utf8_ = {};
  reference_ = {};
  headerBlockStart_ = 0;
  headerBlockLength_ = 0;
  headerRefusal_ = nullptr;
  headerRefusalAt_ = 0;
  bodyBytes_ = 0;
  receiveRefusal_ = nullptr;
  recv_maxlength = kMaxRequestBytes;
  soap_set_imode(this, SOAP_C_UTFSTRING | SOAP_XML_TREE);
  soap_set_omode(this, SOAP_C_UTFSTRING);
}

int GNVWatchdogService::ParseHeader(struct soap* context, const char* key, const char* value) {
  if (key != nullptr && IsHeaderName(key, "Origin")) {
    // Not handed on: the runtime would answer it with cross-origin grants.
    static_cast<GNVWatchdogService*>(context)->originRefused_ = true;
    return SOAP_OK;
  }
  if (key != nullptr && value != nullptr && IsHeaderName(key, "Content-Length")) {
    char* end = nullptr;
    const unsigned long long length = std::strtoull(value, &end, 10);
    if (end != value && length > kMaxRequestBytes)
      return 413;  // the runtime answers an HTTP status code as such
  }
  return defaultParseHeader.load()(context, key, value);
}

int GNVWatchdogService::RefusePreflight(struct soap*) {
  return 405;
}

bool GNVWatchdogService::TakeUtf8Byte(Utf8Sequence& sequence, unsigned char byte) {
  if (sequence.remaining > 0) {
    if (byte < sequence.low || byte > sequence.high)
      return false;
    --sequence.remaining;
    sequence.low = 0x80;
    sequence.high = 0xBF;
    return true;
  }
  if (byte < 0x80)
    return true;
  if (byte < 0xC2 || byte > 0xF4)
    return false;
  sequence.remaining = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
  sequence.low = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
  sequence.high = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
  return true;
}

bool GNVWatchdogService::TakeReferenceChar(Reference& reference, char c) {
  if (!reference.open) {
    reference.open = c == '&';
    reference.length = 0;
    return false;
  }
  const bool ended = c == ';';
  if (!ended)
    reference.taken[reference.length++] = c;
  if (!ended && reference.length < kReferenceLength)
    return false;
  // The runtime's own reading: strtol on what follows "#" or "#x", which is
  // 0 when nothing there converts.
  reference.taken[reference.length] = '\0';
  const char* taken = reference.taken;
  bool nul = false;
  if (taken[0] == '#') {
    const bool hex = taken[1] == 'x' || taken[1] == 'X';
    nul = static_cast<int32_t>(std::strtol(taken + (hex ? 2 : 1), nullptr, hex ? 16 : 10)) == 0;
  }
  // The characters taken are read once more, for an '&' among them.
  Reference again;
  for (int i = 0; i < reference.length && !nul; ++i)
    nul = TakeReferenceChar(again, taken[i]);
  if (ended && !nul)
    nul = TakeReferenceChar(again, ';');
  reference = again;
  return nul;
}

void GNVWatchdogService::ScanHeaderBytes(const char* bytes, size_t size) {
  // A refusal in an earlier block lies in the header: the runtime reads on
  // only while the header goes on.
  if (headerRefusal_ != nullptr) {
    receiveRefusal_ = headerRefusal_;
    return;
  }
  headerBlockStart_ += headerBlockLength_;
  headerBlockLength_ = size;
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // The runtime's choice: after blanks and a byte order mark, a letter
    // begins an HTTP header; anything else begins the body.
    const Part lead = part_;
    switch (part_) {
      case Part::kLead:
      case Part::kLeadAfterBom:
        part_ = IsLeadBlank(byte)                      ? part_
                : part_ == Part::kLead && byte == 0xEF ? Part::kLeadBom1
                : IsLetter(byte)                       ? Part::kHeader
                                                       : Part::kBody;
        break;
      case Part::kLeadBom1:
        part_ = byte == 0xBB ? Part::kLeadBom2 : Part::kBody;
        break;
      case Part::kLeadBom2:
        part_ = byte == 0xBF ? Part::kLeadAfterBom : Part::kBody;
        break;
      default:
        break;
    }
    if (part_ == Part::kBody) {
      // No header: everything received is body.
      bodyBytes_ = headerBlockStart_ + i;
      ScanBodyBytes(bytes + i, size - i);
      return;
    }
    const char* refusal = byte == 0 ? kNul : !TakeUtf8Byte(utf8_, byte) ? kNotUtf8 : nullptr;
    if (refusal != nullptr) {
      // Bytes before the header's first character stand before its end.
      if (lead != Part::kHeader)
        receiveRefusal_ = refusal;
      headerRefusal_ = refusal;
      headerRefusalAt_ = headerBlockStart_ + i;
      return;
    }
  }
}

void GNVWatchdogService::ScanBodyBytes(const char* bytes, size_t size) {
  bodyBytes_ += size;
  for (size_t i = 0; i < size && receiveRefusal_ == nullptr; ++i) {
    if (bytes[i] == '\0' || TakeReferenceChar(reference_, bytes[i]))
      receiveRefusal_ = kNul;
    else if (!TakeUtf8Byte(utf8_, static_cast<unsigned char>(bytes[i])))
      receiveRefusal_ = kNotUtf8;
  }
}

int GNVWatchdogService::ScanReceived(struct soap* context, const char* data, size_t length) {
  auto* service = static_cast<GNVWatchdogService*>(context);
  // Once it has parsed the HTTP header (ParseHttp), the runtime hands over
  // again the body bytes that came in the header's last block, or, for a
  // chunked body, the payload of each chunk without its framing.
  if (service->receiveRefusal_ == nullptr) {
    if (service->part_ == Part::kBody)
      service->ScanBodyBytes(data, length);
    else if (service->part_ != Part::kUnread)
      service->ScanHeaderBytes(data, length);
  }
  return service->RefusalResult();
}

int GNVWatchdogService::ParseHttp(struct soap* context) {
  auto* service = static_cast<GNVWatchdogService*>(context);
  const int result = defaultParseHttp.load()(context);
  // The header ends where the runtime goes on reading in its last block.
  if (service->receiveRefusal_ == nullptr && service->headerRefusal_ != nullptr &&
      service->headerRefusalAt_ < service->headerBlockStart_ + context->bufidx)
    service->receiveRefusal_ = service->headerRefusal_;
  // A header cut short by the end of input may end inside a character.
  if (service->receiveRefusal_ == nullptr && service->utf8_.remaining > 0 &&
      context->bufidx >= service->headerBlockLength_)
    service->receiveRefusal_ = kNotUtf8;
  if (service->receiveRefusal_ != nullptr)
    return service->RefusalResult();
  // A header the runtime refuses ends the request unread.
  service->part_ = result != SOAP_OK && result < SOAP_STOP ? Part::kUnread : Part::kBody;
  service->utf8_ = {};
  service->reference_ = {};
  service->bodyBytes_ = 0;
  return result;
}

size_t GNVWatchdogService::ReceiveUnlessRefused(struct soap* context, char* buffer, size_t size) {
  if (static_cast<GNVWatchdogService*>(context)->receiveRefusal_ != nullptr)
    return 0;
  return defaultReceive.load()(context, buffer, size);
}

int GNVWatchdogService::FinishReceiving(struct soap* context) {
  auto* service = static_cast<GNVWatchdogService*>(context);
  // A chunked body has been read to its end here, and a body without a size
  // ends where the runtime stopped. The rest of a sized body is read too, to
  // its size or the end of input: its last bytes may end a character, or
  // leave it cut short.
  const bool chunked = (context->mode & SOAP_IO) == SOAP_IO_CHUNK;
  bool atEnd = chunked || context->length == 0 || service->part_ != Part::kBody;
  while (!atEnd && service->receiveRefusal_ == nullptr)
    atEnd = service->bodyBytes_ >= context->length || soap_recv_raw(context) != SOAP_OK;
  if (service->receiveRefusal_ == nullptr && service->utf8_.remaining > 0 && atEnd)
    service->receiveRefusal_ = kNotUtf8;
  return service->RefusalResult();
}

int GNVWatchdogService::RefusalResult() {
  if (receiveRefusal_ == nullptr)
    return SOAP_OK;
  header = nullptr;
  // Before the envelope is read: SOAP 1.1, the version the runtime answers in.
  if (version == 0)
    version = 1;
  return soap_sender_fault(this, receiveRefusal_, nullptr);
}

int GNVWatchdogService::Refuse(const char* text) {
  soap_noheader();
  return soap_senderfault(text, nullptr);
}

int GNVWatchdogService::serve() {
  soap_begin(this);
  if (soap_begin_recv(this) != SOAP_OK || soap_envelope_begin_in(this) != SOAP_OK ||
      soap_recv_header(this) != SOAP_OK || soap_body_begin_in(this) != SOAP_OK ||
      dispatch() != SOAP_OK) {
    RefusalResult();
    if (error != SOAP_OK && error < SOAP_STOP)
      return soap_send_fault(this);
    soap_closesock(this);
  }
  return SOAP_OK;
}

int GNVWatchdogService::dispatch() {
  if (originRefused_)
    return Refuse("Requests carrying an Origin header are refused");
  return GNVSoap::WatchdogService::dispatch();
}

GNVSoap::WatchdogService* GNVWatchdogService::copy() {
  auto* duplicate = new GNVWatchdogService();
  soap_done(duplicate);
  soap_copy_context(duplicate, this);
  return duplicate;
}

int GNVWatchdogService::TerminateWatchedProcesses(int&) {
  soap_noheader();
  PostMonitorCall("GNVSoap::WatchdogService::TerminateWatchedProcesses",
                  &GNVProcessMonitor::TerminateWatchedProcesses);
  return 0;
}

int GNVWatchdogService::Ping(int&) {
  soap_noheader();
  return 0;
}

int GNVWatchdogService::ResetRestartCounts(int&) {
  soap_noheader();
  PostMonitorCall("GNVSoap::WatchdogService::ResetRestartCounts",
                  &GNVProcessMonitor::ResetRestartCounts);
  return 0;
}

int GNVWatchdogService::Quit(int&) {
  soap_noheader();
  PostMonitorCall("GNVSoap::WatchdogService::Quit", &GNVProcessMonitor::Quit);
  return 0;
}

int GNVWatchdogService::StopMonitoringProcess(const std::string& inProcessName,
                                              const std::string& inInstanceID,
                                              int&) {
  soap_noheader();
  GNVDump::Stream() << "GNVSoap::WatchdogService::StopMonitoringProcess( " << inProcessName << ", "
                    << inInstanceID << ")" << std::endl;
  if (!IsExactUtf8(inProcessName) || !IsExactUtf8(inInstanceID))
    return Refuse(kNotUtf8);
  GString processName(inProcessName, GUTF8Encoding::Get());
  GString instanceID(inInstanceID, GUTF8Encoding::Get());
  std::unique_ptr<GNVMethodRequest> request = MakeObjectMethodRequest(
      GNVProcessMonitor::Get(), &GNVProcessMonitor::StopMonitoringProcess, processName, instanceID);
  GNVScheduler::Get()->Post(request.release());
  return 0;
}

int GNVWatchdogService::RestartWatchedProcesses(int&) {
  soap_noheader();
  PostMonitorCall("GNVSoap::WatchdogService::RestartWatchedProcesses",
                  &GNVProcessMonitor::RestartWatchedProcesses);
  return 0;
}
