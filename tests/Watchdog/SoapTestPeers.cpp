// Loopback peers for the SOAP tests.
#include "SoapTestPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "GNVSoapWatchdogService.h"

namespace test {
namespace {

// The longest SendRaw waits for each further chunk, in milliseconds. A peer that goes silent ends
// the read after this pause.
constexpr int kWaitMs = 10000;

// Binding to port 0 lets the kernel pick the port, which getsockname reads back. Any failure
// returns -1, closes the descriptor and leaves *outPort untouched.
int ListenOnLoopback(int* outPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, 16) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0)
      close(fd);
    return -1;
  }
  *outPort = ntohs(address.sin_port);
  return fd;
}

bool WaitReadable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  // A time-out and a poll error both give false. A peer that has closed also counts as readable.
  return poll(&entry, 1, timeoutMs) > 0;
}

// Loops because send may take only part of the bytes. It stops quietly on an error, so the peer
// can receive a truncated message.
void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}

// True once text holds the end tag of an envelope, whatever its prefix.
bool HasEnvelopeEnd(const std::string& text) {
  // Looks at each "Envelope>" and checks whether the nearest '<' before it starts an end tag:
  // "</s:Envelope>" matches, "<s:Envelope>" does not.
  for (size_t at = text.find("Envelope>"); at != std::string::npos;
       at = text.find("Envelope>", at + 1)) {
    size_t open = text.rfind('<', at);
    if (open != std::string::npos && open + 1 < text.size() && text[open + 1] == '/')
      return true;
  }
  return false;
}

}  // namespace

std::string SendRaw(int port, const std::string& request) {
  std::string answer;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // A failed socket or connect gives an empty answer.
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0)
      close(fd);
    return answer;
  }
  WriteAll(fd, request);
  char chunk[4096];
  // Reading ends when the peer closes, on an error, or after kWaitMs without data.
  while (WaitReadable(fd, kWaitMs)) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
      break;
    answer.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

std::string HttpPost(const std::string& envelope) {
  // Content-Length counts the envelope's bytes, e.g. a 120-byte envelope gives "Content-Length:
  // 120".
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(envelope.size()) + "\r\nSOAPAction: \"\"\r\n\r\n" + envelope;
}

std::string HttpBody(const std::string& message) {
  size_t end = message.find("\r\n\r\n");
  // end + 4 skips the blank line. A message with no header end comes back whole.
  return end == std::string::npos ? message : message.substr(end + 4);
}

namespace {

// The kernel's range for ports it picks itself (bind to port 0, connect).
std::pair<int, int> EphemeralRange() {
  // These values are used when the file is missing or does not hold two numbers.
  int low = 32768, high = 60999;
  if (FILE* file = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(file, "%d %d", &low, &high) != 2) {
      low = 32768;
      high = 60999;
    }
    std::fclose(file);
  }
  return {low, high};
}

// Claims port for this process among every test process on the machine: an
// abstract socket named after it, held while the process's last 64 claims
// (a test uses a few ports at once).
bool ClaimForThisProcess(int port) {
  // Holds the descriptors of the most recent claims across calls. It is only reached through
  // UnusedPort, under its mutex.
  static std::deque<int> claims;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "watchdog-tests-port-" + std::to_string(port);
  // sun_path was zeroed, so its leading byte stays 0 and the name is abstract: no file is made,
  // and the name vanishes when the descriptor closes. The length covers that byte plus the name,
  // with no terminator.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  // Fails while any process still holds this name, that is, while the port is claimed elsewhere.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return false;
  }
  claims.push_back(fd);
  // Closing the oldest descriptor releases that claim to other processes.
  if (claims.size() > 64) {
    close(claims.front());
    claims.pop_front();
  }
  return true;
}

bool IsFreeOnLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // A successful bind shows that nothing holds the port on loopback now. The socket is closed at
  // once, so only the claim keeps other test processes away.
  const bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0)
    close(fd);
  return free;
}

}  // namespace

// A port the kernel never hands out by itself (outside the ephemeral range,
// where outgoing connections and their TIME_WAIT entries live), claimed so
// that no other test process picks it too, and free at the time of the call.
int UnusedPort() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const auto [low, high] = EphemeralRange();
  std::vector<std::pair<int, int>> ranges;
  // With an ephemeral range of 32768–60999, the ranges are 10000–32767 (22768 ports) and
  // 61000–65535 (4536 ports), 27304 in all.
  if (low - 1 >= 10000)
    ranges.emplace_back(10000, low - 1);
  if (high + 1 <= 65535)
    ranges.emplace_back(std::max(high + 1, 10000), 65535);
  int count = 0;
  for (const auto& [first, last] : ranges)
    count += last - first + 1;
  if (count > 0) {
    // Mixing in the process ID makes parallel test processes draw different sequences.
    std::mt19937 random(static_cast<unsigned>(getpid()) ^ std::random_device{}());
    for (int attempt = 0; attempt < 1000; ++attempt) {
      // Maps one index over both ranges: index 22768 goes past the first range's 22768 ports and
      // leaves 0, which gives port 61000.
      int index = static_cast<int>(random() % static_cast<unsigned>(count));
      for (const auto& [first, last] : ranges) {
        if (index <= last - first) {
          const int port = first + index;
          if (ClaimForThisProcess(port) && IsFreeOnLoopback(port))
            return port;
          // A failed candidate leads to a fresh draw. A port that was claimed but found busy keeps
          // its claim until it falls out of the last 64.
          break;
        }
        index -= last - first + 1;
      }
    }
  }
  // After 1000 failed draws, or with no range at all, falls back to a kernel-picked port. This
  // returns 0 if even that fails.
  int port = 0;
  int fd = ListenOnLoopback(&port);
  if (fd >= 0)
    close(fd);
  return port;
}

CannedPeer::CannedPeer(Responder responder, bool silent)
    : responder_(std::move(responder)), silent_(silent) {
  // The listener is open before the thread starts, so Port() is valid once the constructor
  // returns. A failed listener (-1) makes Run exit at once.
  listener_ = ListenOnLoopback(&port_);
  thread_ = std::thread([this] { Run(); });
}

CannedPeer::~CannedPeer() {
  stop_ = true;
  // Run checks stop_ at least every 20 ms, so the join waits about that long plus any responder
  // call. The listener is closed only after the thread no longer uses it.
  thread_.join();
  if (listener_ >= 0)
    close(listener_);
}

std::vector<std::string> CannedPeer::Requests() const {
  // Returns a copy made under the lock, because Run appends from its own thread.
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void CannedPeer::Run() {
  // Serves one connection at a time.
  while (!stop_ && listener_ >= 0) {
    if (!WaitReadable(listener_, 20))
      continue;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    std::string request;
    char chunk[4096];
    // Reads until the envelope's end tag, a close by the client, or stop. The request is recorded
    // even if it is incomplete.
    while (!HasEnvelopeEnd(request) && !stop_) {
      if (!WaitReadable(fd, 20))
        continue;
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0)
        break;
      request.append(chunk, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    if (silent_) {
      // Hold the connection until the client gives up or the peer stops.
      while (!stop_) {
        // Data from the client is discarded. Only its close, or an error, ends the wait.
        if (WaitReadable(fd, 20) && recv(fd, chunk, sizeof chunk, 0) <= 0)
          break;
      }
    } else {
      // The responder runs on the peer's thread.
      WriteAll(fd, responder_(request));
    }
    close(fd);
  }
}

LoopbackServer::LoopbackServer(std::unique_ptr<GNVSoap::WatchdogService> service)
    : service_(std::move(service)) {
  service_->socket_flags = MSG_NOSIGNAL;
  service_->bind_flags = SO_REUSEADDR;
  // A negative accept_timeout is given in microseconds in gSOAP.
  service_->accept_timeout = -20000;  // 20 ms, so the thread sees stop_
  service_->recv_timeout = 5;
  service_->send_timeout = 5;
  // Port 0 lets the system choose, and getsockname on the master socket reads the choice back. On
  // failure port_ stays 0, and Run returns at once.
  if (soap_valid_socket(service_->bind("127.0.0.1", 0, 100))) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(service_->master, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  thread_.join();
}

void LoopbackServer::Run() {
  while (!stop_ && port_ != 0) {
    if (!soap_valid_socket(service_->accept()))
      continue;
    std::unique_ptr<GNVSoap::WatchdogService> connection(service_->copy());
    service_->socket = SOAP_INVALID_SOCKET;  // the copy owns the connection now
    // serve runs on this thread, so connections are handled one after another. destroy frees the
    // copy's data before the unique_ptr deletes the copy.
    connection->serve();
    connection->destroy();
  }
}

}  // namespace test
