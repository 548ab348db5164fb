// Loopback peers for the SOAP tests: a raw client that sends bytes and reads
// the whole answer, a canned peer that records requests and answers each with
// fixed bytes, and a server thread for a generated service subclass.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SoapEnvelope.h"

namespace GNVSoap {
class WatchdogService;
}

namespace test {

// Sends request on a new connection to 127.0.0.1:port and returns everything
// the peer sends until it closes (at most about ten seconds).
std::string SendRaw(int port, const std::string& request);

// The bytes of an HTTP POST carrying envelope.
std::string HttpPost(const std::string& envelope);

// The part of an HTTP message after its header.
std::string HttpBody(const std::string& message);

// A port on 127.0.0.1 where nothing listens, outside the kernel's ephemeral
// range and claimed for this process: no other test process gets it, nor does
// an outgoing connection take it as its local port.
int UnusedPort();

// Points a generated proxy at 127.0.0.1:port with ten-second time-outs; the
// endpoint text must outlive the proxy's calls.
template <class Proxy>
void AimProxy(Proxy& proxy, std::string& endpoint, int port) {
  endpoint = "127.0.0.1:" + std::to_string(port);
  proxy.soap_endpoint = endpoint.c_str();
  proxy.socket_flags = MSG_NOSIGNAL;
  proxy.send_timeout = proxy.recv_timeout = 10;
}

// Listens on a free loopback port; each accepted connection is read up to the
// end of its envelope and handed to the responder, whose bytes are written
// back before the connection closes. An empty answer with silent set keeps
// the connection open until the peer goes away.
class CannedPeer {
 public:
  using Responder = std::function<std::string(const std::string& request)>;
  explicit CannedPeer(Responder responder, bool silent = false);
  ~CannedPeer();

  int Port() const { return port_; }
  std::vector<std::string> Requests() const;

 private:
  void Run();

  Responder responder_;
  bool silent_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Serves a generated service on a free loopback port from its own thread:
// each connection is served on a copy of the service, as the program does.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::unique_ptr<GNVSoap::WatchdogService> service);
  ~LoopbackServer();

  int Port() const { return port_; }

 private:
  void Run();

  std::unique_ptr<GNVSoap::WatchdogService> service_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace test
