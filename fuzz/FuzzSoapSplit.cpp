// Fuzz entry: one SOAP request served by a fresh control service three
// times, in one receive, split between receives and with a chunked body. The
// answers must agree, and with what expat reads in the body: a reference that
// XML refuses runs no operation, and StopMonitoringProcess runs with the text
// that XML reads in its parameters.
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzEntries.h"
#include "GNVScheduler.h"
#include "GNVWatchdogService.h"

namespace {

// Nothing drains the queue during one input; posted calls are dropped when
// the scheduler goes.
constexpr int kBacklogLimit = 1 << 20;

// Byte 0 of an input. With bit 0 clear ("N", "n") the body is a process name,
// wrapped in a StopMonitoringProcess envelope, of SOAP 1.2 with bit 5 set
// ("n"); with bit 0 set ("E") it is the whole envelope.
constexpr unsigned kWholeEnvelopeFlag = 0x01;
constexpr unsigned kSoap12Flag = 0x20;

// Sent one byte per chunk, a body this long still keeps the request below
// the service's size limit, which would end the connection unanswered.
constexpr size_t kMaxBodyBytes = 2048;
constexpr size_t kMaxSizesPerGroup = 8;
constexpr size_t kMaxSize = 99999;

constexpr std::string_view kSoap11Namespace = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kSoap12Namespace = "http://www.w3.org/2003/05/soap-envelope";

constexpr std::string_view kRequestHead =
    "POST / HTTP/1.1\r\n"
    "Host: 127.0.0.1\r\n"
    "Content-Type: text/xml; charset=utf-8\r\n"
    "SOAPAction: \"\"\r\n";

// An input decoded. After byte 0 and up to the first LF stand up to three
// groups of decimal sizes, separated by '/': the receives of the split
// request, the chunks of the chunked body, the receives of the chunked
// request. Each group is used in turn, over and over; a zero is skipped.
struct Layout {
  unsigned flags = 0;
  // One byte per receive when the input gives none.
  std::vector<size_t> splitReceives;
  // One chunk for the whole body when the input gives none.
  std::vector<size_t> chunks;
  // The split request's receive sizes when the input gives none.
  std::vector<size_t> chunkedReceives;
  std::string_view rest;
};

// False when no LF follows byte 0.
bool Decode(const uint8_t* data, size_t size, Layout& layout) {
  const char* const begin = reinterpret_cast<const char*>(data);
  const char* const end = begin + size;
  if (size == 0)
    return false;
  const char* const lineEnd = std::find(begin + 1, end, '\n');
  if (lineEnd == end)
    return false;
  layout.flags = data[0];
  std::vector<size_t>* const groups[] = {&layout.splitReceives, &layout.chunks,
                                         &layout.chunkedReceives};
  size_t group = 0;
  size_t value = 0;
  const auto takeValue = [&] {
    if (value > 0 && groups[group]->size() < kMaxSizesPerGroup)
      groups[group]->push_back(value);
    value = 0;
  };
  for (const char* p = begin + 1; p < lineEnd; ++p) {
    if (*p >= '0' && *p <= '9') {
      value = std::min(value * 10 + static_cast<size_t>(*p - '0'), kMaxSize);
      continue;
    }
    takeValue();
    if (*p == '/' && group + 1 < std::size(groups))
      ++group;
  }
  takeValue();
  if (layout.splitReceives.empty())
    layout.splitReceives.push_back(1);
  if (layout.chunkedReceives.empty())
    layout.chunkedReceives = layout.splitReceives;
  layout.rest = std::string_view(lineEnd + 1, static_cast<size_t>(end - lineEnd - 1));
  return true;
}

// The namespace of the service's operations, from the generated service's
// namespace table.
const std::string& ServiceNamespace() {
  static const std::string uri = [] {
    GNVWatchdogService service;
    for (const Namespace* entry = service.namespaces; entry->id != nullptr; ++entry) {
      if (std::strcmp(entry->id, "GNV") == 0)
        return std::string(entry->ns);
    }
    fuzz::Check(false, "the service's namespace table holds GNV");
    return std::string();
  }();
  return uri;
}

std::string StopEnvelope(std::string_view name, bool soap12) {
  std::string envelope = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope";
  envelope.append(" xmlns:SOAP-ENV=\"").append(soap12 ? kSoap12Namespace : kSoap11Namespace);
  envelope.append("\" xmlns:SOAP-ENC=\"")
      .append(soap12 ? "http://www.w3.org/2003/05/soap-encoding"
                     : "http://schemas.xmlsoap.org/soap/encoding/");
  envelope.append(
      "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:GNV=\"");
  envelope.append(ServiceNamespace());
  envelope.append("\"><SOAP-ENV:Body><GNV:StopMonitoringProcess><inProcessName>");
  envelope.append(name);
  envelope.append(
      "</inProcessName><inInstanceID>1</inInstanceID></GNV:StopMonitoringProcess>"
      "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n");
  return envelope;
}

std::string SizedRequest(std::string_view body) {
  std::string request(kRequestHead);
  request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
  request.append(body);
  return request;
}

std::string ChunkedRequest(std::string_view body, const std::vector<size_t>& chunks) {
  std::string request(kRequestHead);
  request.append("Transfer-Encoding: chunked\r\n\r\n");
  char sizeLine[32];
  for (size_t at = 0, next = 0; at < body.size(); ++next) {
    const size_t size = chunks.empty() ? body.size() - at
                                       : std::min(chunks[next % chunks.size()], body.size() - at);
    std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size);
    request.append(sizeLine).append(body.substr(at, size)).append("\r\n");
    at += size;
  }
  request.append("0\r\n\r\n");
  return request;
}

// An operation that ran (its base returned SOAP_OK): its name and arguments;
// an empty name when none ran.
struct Operation {
  std::string name;
  std::string processName;
  std::string instanceID;

  bool operator==(const Operation&) const = default;
};

// The control service, noting the operation that ran.
class RecordingService final : public GNVWatchdogService {
 public:
  const Operation& Ran() const { return ran_; }

  int TerminateWatchedProcesses(int& result) override {
    return Note("TerminateWatchedProcesses", GNVWatchdogService::TerminateWatchedProcesses(result));
  }
  int Ping(int& result) override { return Note("Ping", GNVWatchdogService::Ping(result)); }
  int ResetRestartCounts(int& result) override {
    return Note("ResetRestartCounts", GNVWatchdogService::ResetRestartCounts(result));
  }
  int Quit(int& result) override { return Note("Quit", GNVWatchdogService::Quit(result)); }
  int StopMonitoringProcess(const std::string& inProcessName,
                            const std::string& inInstanceID,
                            int& result) override {
    return Note("StopMonitoringProcess",
                GNVWatchdogService::StopMonitoringProcess(inProcessName, inInstanceID, result),
                inProcessName, inInstanceID);
  }
  int RestartWatchedProcesses(int& result) override {
    return Note("RestartWatchedProcesses", GNVWatchdogService::RestartWatchedProcesses(result));
  }

 private:
  int Note(const char* name,
           int outcome,
           const std::string& processName = std::string(),
           const std::string& instanceID = std::string()) {
    if (outcome == SOAP_OK)
      ran_ = {name, processName, instanceID};
    return outcome;
  }

  Operation ran_;
};

// One connection in memory: the request, handed over in receives of the
// given sizes in turn (all that fits when there are none), and the answer.
struct Connection {
  Connection(std::string_view bytes, const std::vector<size_t>& sizes)
      : request(bytes), receiveSizes(sizes) {}

  std::string_view request;
  const std::vector<size_t>& receiveSizes;
  size_t position = 0;
  size_t receives = 0;
  std::string answer;
};

size_t ReceiveFromRequest(struct soap* context, char* buffer, size_t length) {
  auto* connection = static_cast<Connection*>(context->user);
  size_t count = std::min(length, connection->request.size() - connection->position);
  if (!connection->receiveSizes.empty()) {
    const std::vector<size_t>& sizes = connection->receiveSizes;
    count = std::min(count, sizes[connection->receives++ % sizes.size()]);
  }
  if (count > 0)
    std::memcpy(buffer, connection->request.data() + connection->position, count);
  connection->position += count;
  return count;
}

int KeepAnswer(struct soap* context, const char* data, size_t length) {
  static_cast<Connection*>(context->user)->answer.append(data, length);
  return SOAP_OK;
}

// What the service answered, as far as it must not depend on how the request
// came: the HTTP status (0 when the connection closed unanswered, -1 when the
// answer gives none), the fault text and the operation that ran.
struct Answer {
  int status = 0;
  std::string fault;
  Operation ran;
  std::string bytes;
};

// The payload of a chunked HTTP body.
std::string Dechunk(std::string_view body) {
  std::string payload;
  while (!body.empty()) {
    const size_t lineEnd = body.find("\r\n");
    if (lineEnd == std::string_view::npos)
      break;
    const size_t size = std::strtoul(std::string(body.substr(0, lineEnd)).c_str(), nullptr, 16);
    body.remove_prefix(lineEnd + 2);
    if (size == 0 || size > body.size())
      break;
    payload.append(body.substr(0, size));
    body.remove_prefix(std::min(size + 2, body.size()));
  }
  return payload;
}

// The text between the end of the tag that begins with open and close; empty
// when there is none.
std::string ElementText(std::string_view xml, std::string_view open, std::string_view close) {
  const size_t tag = xml.find(open);
  const size_t start = tag == std::string_view::npos ? tag : xml.find('>', tag);
  const size_t end = start == std::string_view::npos ? start : xml.find(close, start);
  return end == std::string_view::npos ? std::string()
                                       : std::string(xml.substr(start + 1, end - start - 1));
}

Answer ReadAnswer(std::string bytes, const Operation& ran) {
  Answer answer;
  answer.ran = ran;
  answer.bytes = std::move(bytes);
  const std::string_view text = answer.bytes;
  if (text.empty())
    return answer;
  // Without a socket the runtime answers as a CGI program, with a Status
  // header in place of the status line.
  answer.status = -1;
  for (const std::string_view start : {"HTTP/1.1 ", "HTTP/1.0 ", "Status: "}) {
    if (text.rfind(start, 0) == 0 && text.size() >= start.size() + 3)
      answer.status = std::atoi(std::string(text.substr(start.size(), 3)).c_str());
  }
  const size_t headEnd = text.find("\r\n\r\n");
  if (headEnd == std::string_view::npos)
    return answer;
  const std::string_view head = text.substr(0, headEnd);
  std::string body(text.substr(headEnd + 4));
  if (head.find("Transfer-Encoding: chunked") != std::string_view::npos)
    body = Dechunk(body);
  answer.fault = ElementText(body, "<faultstring", "</faultstring>");
  if (answer.fault.empty())
    answer.fault = ElementText(body, "<SOAP-ENV:Text", "</SOAP-ENV:Text>");
  return answer;
}

Answer Serve(std::string_view request, const std::vector<size_t>& receiveSizes) {
  Connection connection(request, receiveSizes);
  Operation ran;
  {
    RecordingService service;
    // The policy wraps the reader it finds.
    service.frecv = ReceiveFromRequest;
    service.fsend = KeepAnswer;
    service.ApplyRequestPolicy();
    service.user = &connection;
    service.serve();
    ran = service.Ran();
  }
  return ReadAnswer(std::move(connection.answer), ran);
}

void PrintAnswer(const char* name, const Answer& answer) {
  std::fprintf(stderr, "== %s: status %d, fault \"%s\", ran \"%s\" (\"%s\", \"%s\")\n%s\n", name,
               answer.status, answer.fault.c_str(), answer.ran.name.c_str(),
               answer.ran.processName.c_str(), answer.ran.instanceID.c_str(), answer.bytes.c_str());
}

void ExpectSameAnswer(const char* name,
                      const Answer& answer,
                      const char* otherName,
                      const Answer& other) {
  const char* const differs = answer.status != other.status ? "the HTTP status"
                              : answer.fault != other.fault ? "the fault string"
                              : answer.ran != other.ran     ? "the operation that ran"
                                                            : nullptr;
  if (differs == nullptr)
    return;
  PrintAnswer(name, answer);
  PrintAnswer(otherName, other);
  const std::string message =
      std::string(differs) + " differs between the " + name + " and the " + otherName;
  fuzz::Check(false, message.c_str());
}

// What expat reads in a body.
struct XmlReading {
  bool doctype = false;
  bool wellFormed = false;
  // The first error lies in a reference in the content of the root element.
  bool refusedReference = false;
  // The body is a StopMonitoringProcess call: an Envelope of SOAP 1.1 or 1.2,
  // an optional Header, then a Body whose first element is
  // StopMonitoringProcess in the service's namespace, holding at most one
  // inProcessName and one inInstanceID, both text only, and nothing else.
  bool stopCall = false;
  std::string processName;
  std::string instanceID;
};

// The state of the walk through the elements of a body.
struct XmlWalk {
  XmlWalk(XML_Parser reader, XmlReading& into) : parser(reader), reading(into) {}

  XML_Parser parser;
  XmlReading& reading;
  // Where the last token reported ends: the token in error begins there.
  XML_Index tokenEnd = 0;
  int depth = 0;
  std::string_view envelopeNamespace;
  enum class Stage { kNone, kHeader, kBody } stage = Stage::kNone;
  bool bodyElementSeen = false;
  bool inStop = false;
  bool stopSeen = false;
  bool processNameSeen = false;
  bool instanceIDSeen = false;
  std::string* text = nullptr;
  bool misshapen = false;
};

// Notes the end of the token that expat reports.
XmlWalk& Reported(void* data) {
  auto& walk = *static_cast<XmlWalk*>(data);
  walk.tokenEnd = XML_GetCurrentByteIndex(walk.parser) + XML_GetCurrentByteCount(walk.parser);
  return walk;
}

void StartElement(void* data, const XML_Char* qualifiedName, const XML_Char**) {
  auto& walk = Reported(data);
  const std::string_view name(qualifiedName);
  // expat joins namespace and local name with a space, which names never hold.
  const size_t space = name.rfind(' ');
  const std::string_view uri = space == std::string_view::npos ? "" : name.substr(0, space);
  const std::string_view local = name.substr(space == std::string_view::npos ? 0 : space + 1);
  switch (++walk.depth) {
    case 1:
      if ((uri == kSoap11Namespace || uri == kSoap12Namespace) && local == "Envelope")
        walk.envelopeNamespace = uri == kSoap11Namespace ? kSoap11Namespace : kSoap12Namespace;
      else
        walk.misshapen = true;
      break;
    case 2:
      if (walk.stage == XmlWalk::Stage::kNone && uri == walk.envelopeNamespace && local == "Header")
        walk.stage = XmlWalk::Stage::kHeader;
      else if (walk.stage != XmlWalk::Stage::kBody && uri == walk.envelopeNamespace &&
               local == "Body")
        walk.stage = XmlWalk::Stage::kBody;
      else
        walk.misshapen = true;
      break;
    case 3:
      if (walk.stage == XmlWalk::Stage::kBody && !walk.bodyElementSeen) {
        walk.bodyElementSeen = true;
        walk.inStop = uri == ServiceNamespace() && local == "StopMonitoringProcess";
        walk.stopSeen = walk.inStop;
      }
      break;
    case 4:
      if (!walk.inStop)
        break;
      if (local == "inProcessName" && !walk.processNameSeen) {
        walk.processNameSeen = true;
        walk.text = &walk.reading.processName;
      } else if (local == "inInstanceID" && !walk.instanceIDSeen) {
        walk.instanceIDSeen = true;
        walk.text = &walk.reading.instanceID;
      } else {
        walk.misshapen = true;
      }
      break;
    default:
      if (walk.inStop)
        walk.misshapen = true;
      break;
  }
}

void EndElement(void* data, const XML_Char*) {
  auto& walk = Reported(data);
  if (walk.depth == 4)
    walk.text = nullptr;
  else if (walk.depth == 3)
    walk.inStop = false;
  --walk.depth;
}

void CharacterData(void* data, const XML_Char* text, int length) {
  auto& walk = Reported(data);
  if (walk.text != nullptr && walk.depth == 4)
    walk.text->append(text, static_cast<size_t>(length));
}

void StartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlWalk*>(data)->reading.doctype = true;
}

bool IsReferenceByte(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z') || byte == '#' || byte == '_' || byte == '-' || byte == '.' ||
         byte == ':' || byte >= 0x80;
}

// The place of the '&' that begins the reference holding at (expat places an
// error in a reference at the byte that cannot continue it); -1 when none.
XML_Index ReferenceStart(std::string_view body, XML_Index at) {
  if (at < 0 || static_cast<size_t>(at) > body.size())
    return -1;
  if (static_cast<size_t>(at) < body.size() && body[static_cast<size_t>(at)] == '&')
    return at;
  for (XML_Index i = at; i > 0; --i) {
    const auto byte = static_cast<unsigned char>(body[static_cast<size_t>(i - 1)]);
    if (byte == '&')
      return i - 1;
    if (!IsReferenceByte(byte))
      return -1;
  }
  return -1;
}

XmlReading ReadXml(std::string_view body) {
  XmlReading reading;
  // The encoding the document declares, as the runtime reads it.
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  fuzz::Check(parser != nullptr, "expat makes a parser");
  XmlWalk walk(parser, reading);
  XML_SetUserData(parser, &walk);
  XML_SetElementHandler(parser, StartElement, EndElement);
  XML_SetCharacterDataHandler(parser, CharacterData);
  XML_SetCommentHandler(parser, [](void* data, const XML_Char*) { Reported(data); });
  XML_SetProcessingInstructionHandler(
      parser, [](void* data, const XML_Char*, const XML_Char*) { Reported(data); });
  XML_SetCdataSectionHandler(
      parser, [](void* data) { Reported(data); }, [](void* data) { Reported(data); });
  XML_SetStartDoctypeDeclHandler(parser, StartDoctype);
  reading.wellFormed =
      XML_Parse(parser, body.data(), static_cast<int>(body.size()), 1) == XML_STATUS_OK;
  // An error inside a comment, a tag or a CDATA section may stand at an '&'
  // too; only a token that begins with the '&' is a reference.
  if (!reading.wellFormed && walk.depth > 0) {
    const XML_Index start = ReferenceStart(body, XML_GetCurrentByteIndex(parser));
    reading.refusedReference = start >= 0 && start == walk.tokenEnd;
  }
  XML_ParserFree(parser);
  reading.stopCall = reading.wellFormed && walk.stopSeen && !walk.misshapen;
  return reading;
}

}  // namespace

int FuzzSoapSplit(const uint8_t* data, size_t size) {
  Layout layout;
  if (!Decode(data, size, layout))
    return 0;
  const std::string body = (layout.flags & kWholeEnvelopeFlag) != 0
                               ? std::string(layout.rest)
                               : StopEnvelope(layout.rest, (layout.flags & kSoap12Flag) != 0);
  if (body.size() > kMaxBodyBytes)
    return 0;
  const std::string sized = SizedRequest(body);
  const std::string chunked = ChunkedRequest(body, layout.chunks);

  GNVScheduler::Acquire(kBacklogLimit);
  const Answer whole = Serve(sized, {});
  const Answer split = Serve(sized, layout.splitReceives);
  const Answer inChunks = Serve(chunked, layout.chunkedReceives);
  GNVScheduler::Release();
  ExpectSameAnswer("whole request", whole, "split request", split);
  ExpectSameAnswer("whole request", whole, "chunked request", inChunks);

  const XmlReading xml = ReadXml(body);
  // A document type declaration may declare entities and default attributes
  // that the runtime does not read.
  if (xml.doctype)
    return 0;
  if (xml.refusedReference && !whole.ran.name.empty()) {
    PrintAnswer("whole request", whole);
    fuzz::Check(false, "an operation ran on a body holding a reference that XML refuses");
  }
  // XML reads a carriage return as a line feed; the runtime keeps it.
  if (body.find('\r') != std::string::npos)
    return 0;
  if (xml.stopCall && whole.ran.name == "StopMonitoringProcess" &&
      (whole.ran.processName != xml.processName || whole.ran.instanceID != xml.instanceID)) {
    PrintAnswer("whole request", whole);
    std::fprintf(stderr, "== XML reads (\"%s\", \"%s\")\n", xml.processName.c_str(),
                 xml.instanceID.c_str());
    fuzz::Check(false, whole.ran.processName != xml.processName
                           ? "StopMonitoringProcess ran with another process name than XML reads"
                           : "StopMonitoringProcess ran with another instance id than XML reads");
  }
  return 0;
}
