// The watchdog's control operations: each hands its work to the service
// thread through the scheduler and answers at once.
#include "GNVWatchdogService.h"

#include <cctype>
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

constexpr const char* kEndedEarly = "The request ended before its envelope did";

// True when bytes are valid UTF-8 throughout.
bool IsExactUtf8(const std::string& bytes) {
  GBuffer utf16;
  return GUTF8Encoding::Get()->ConvertToUnicode(
             GBuffer(bytes.data(), static_cast<int>(bytes.size())), GUnicodeEncoding::Get(),
             utf16) == GEncoding::kComplete;
}

bool IsChunked(soap_mode mode) {
  return (mode & SOAP_IO) == SOAP_IO_CHUNK;
}

}  // namespace

void GNVWatchdogService::ApplyRequestPolicy() {
  if (fparsehdr != &GNVWatchdogService::ParseHeader) {
    parseHeader_ = fparsehdr;
    fparsehdr = &GNVWatchdogService::ParseHeader;
  }
  if (fparse != &GNVWatchdogService::ParseHttp) {
    parseHttp_ = fparse;
    fparse = &GNVWatchdogService::ParseHttp;
  }
  if (frecv != &GNVWatchdogService::ReceiveUnlessDone) {
    receive_ = frecv;
    frecv = &GNVWatchdogService::ReceiveUnlessDone;
  }
  fopt = &GNVWatchdogService::RefusePreflight;
  // A fault is answered to a client that has ended its half of the
  // connection, as any other answer is: the runtime's poll before it sends a
  // fault takes that end of input for a dead connection.
  fpoll = nullptr;
  fpreparerecv = &GNVWatchdogService::ScanReceived;
  fpreparefinalrecv = &GNVWatchdogService::FinishReceiving;
  originRefused_ = false;
  inputEnded_ = false;
  envelopeRead_ = false;
  scan_ = GNVRequestScan();
  recv_maxlength = kMaxRequestBytes;
  soap_set_imode(this, SOAP_C_UTFSTRING | SOAP_XML_TREE);
  soap_set_omode(this, SOAP_C_UTFSTRING);
}

int GNVWatchdogService::ParseHeader(struct soap* context, const char* key, const char* value) {
  auto* service = static_cast<GNVWatchdogService*>(context);
  if (key != nullptr && IsHeaderName(key, "Origin")) {
    // Not handed on: the runtime would answer it with cross-origin grants.
    service->originRefused_ = true;
    return SOAP_OK;
  }
  if (key != nullptr && value != nullptr && IsHeaderName(key, "Content-Length")) {
    char* end = nullptr;
    const unsigned long long length = std::strtoull(value, &end, 10);
    if (end != value && length > kMaxRequestBytes)
      return 413;  // the runtime answers an HTTP status code as such
  }
  return service->parseHeader_(context, key, value);
}

int GNVWatchdogService::RefusePreflight(struct soap*) {
  return 405;
}

int GNVWatchdogService::ParseHttp(struct soap* context) {
  auto* service = static_cast<GNVWatchdogService*>(context);
  const int result = service->parseHttp_(context);
  // The header ends where the runtime goes on reading in its last block; a
  // header the runtime refuses ends the request unread. A chunked body ends
  // with its last chunk, whatever Content-Length says.
  const bool bodyFollows = result == SOAP_OK || result >= SOAP_STOP;
  const bool chunked = IsChunked(context->imode);
  service->scan_.EndHeader(context->bufidx, chunked ? 0 : static_cast<size_t>(context->length),
                           bodyFollows);
  // The parts of a multipart or DIME body are framed in a way the scan does
  // not follow.
  if (bodyFollows && (context->imode & (SOAP_ENC_MIME | SOAP_ENC_DIME)) != 0)
    service->scan_.Refuse(GNVRequestScan::kMultipart);
  // "Content-Length: 0": the body is complete, and empty.
  if (bodyFollows && !chunked && context->body == 0)
    service->EndInput();
  if (service->scan_.Refusal() != nullptr)
    return service->RefusalResult();
  return result;
}

size_t GNVWatchdogService::ReceiveUnlessDone(struct soap* context, char* buffer, size_t size) {
  auto* service = static_cast<GNVWatchdogService*>(context);
  if (service->scan_.Refusal() == nullptr && !service->inputEnded_ &&
      !service->scan_.IsBodyComplete()) {
    const size_t received = service->receive_(context, buffer, size);
    if (received > 0)
      return received;
  }
  // A refusal, or the end of the body or of input. The runtime's chunked
  // reader keeps its buffer's old length at an end of input, and its readers
  // step back one byte after it: they would read the old bytes again,
  // without end.
  service->EndInput();
  context->buflen = 0;
  context->bufidx = 0;
  return 0;
}

int GNVWatchdogService::ScanReceived(struct soap* context, const char* data, size_t length) {
  auto* service = static_cast<GNVWatchdogService*>(context);
  // Once it has parsed the HTTP header (ParseHttp), the runtime hands over
  // again the body bytes that came in the header's last block, or, for a
  // chunked body, the payload of each chunk without its framing, and
  // nothing at its last chunk.
  if (length == 0 && IsChunked(context->mode))
    service->EndInput();
  const size_t taken = service->scan_.Take(data, length);
  // Bytes past the end of a sized body are no part of the request, and the
  // runtime parses none of a block the scan refused.
  const bool atBufferEnd = data + length == context->buf + context->buflen;
  if (taken < length && atBufferEnd)
    context->buflen -= length - taken;
  const int result = service->RefusalResult();
  if (result != SOAP_OK && atBufferEnd)
    context->buflen = static_cast<size_t>(data - context->buf);
  return result;
}

int GNVWatchdogService::FinishReceiving(struct soap* context) {
  auto* service = static_cast<GNVWatchdogService*>(context);
  service->envelopeRead_ = true;
  service->ReadRestOfBody();
  return service->RefusalResult();
}

void GNVWatchdogService::ReadRestOfBody() {
  // A chunked body is read to its last chunk and a sized one to its size or
  // the end of input, so that the answer depends on the whole body, not on
  // where the runtime stopped reading it; its last bytes may also leave a
  // character cut short. A body without a size ends where the runtime
  // stopped.
  if (!scan_.IsInBody())
    return;
  const bool chunked = IsChunked(mode);
  bool atEnd = !chunked && length == 0;
  while (!atEnd && !inputEnded_ && scan_.Refusal() == nullptr)
    atEnd = (!chunked && scan_.IsBodyComplete()) || soap_recv_raw(this) != SOAP_OK;
  if (atEnd || inputEnded_)
    EndInput();
}

void GNVWatchdogService::EndInput() {
  inputEnded_ = true;
  scan_.EndInput();
}

int GNVWatchdogService::RefusalResult() {
  const char* refusal = scan_.Refusal();
  if (refusal == nullptr)
    return SOAP_OK;
  header = nullptr;
  // SOAP 1.1, whether or not the runtime has read the envelope's version by
  // then: the same answer however the request's bytes were split.
  version = 1;
  return soap_sender_fault(this, refusal, nullptr);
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
    // The runtime met the end of the request (of its body, of input, or the
    // time-out) before the envelope's end, whatever error it made of that.
    // A request cut off at kMaxRequestBytes is closed unanswered, and a
    // connection that sent nothing is no request.
    const bool withinLimit = count <= recv_maxlength;
    const bool endedEarly = (inputEnded_ || error == SOAP_EOF) && !envelopeRead_ &&
                            error != SOAP_FAULT && scan_.HasBytes() && withinLimit;
    if (withinLimit && !envelopeRead_)
      ReadRestOfBody();
    if (endedEarly)
      scan_.Refuse(kEndedEarly);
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
  duplicate->parseHeader_ = parseHeader_;
  duplicate->parseHttp_ = parseHttp_;
  duplicate->receive_ = receive_;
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
    return Refuse(GNVRequestScan::kNotUtf8);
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
