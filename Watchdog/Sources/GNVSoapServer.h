// GNVSoapServer: the watchdog's own SOAP endpoint on 127.0.0.1, with its
// accept thread and one request thread per connection.
#pragma once

#include <atomic>

#include "GNVRefusalLog.h"
#include "GNVSoapException.h"
#include "GNVThreadPool.h"
#include "GSignal.h"
#include "GString.h"

namespace GNVSoap {
class WatchdogService;
}

// Where the owner of a peer's socket is looked up.
enum class GNVPeerLookup {
  // The kernel's sock_diag, by an exact query; /proc/net/tcp (and tcp6)
  // when netlink gives no answer.
  kSockDiag,
  // /proc/net/tcp (and tcp6) only: the kernel's sock_diag has no TCP
  // handler, and answers every query "no entry".
  kProcTable,
};

// One accepted connection: the service copy that serves it (owned when
// owned is set), its socket, and where its peer is looked up.
struct GNVSoapJob {
  GNVSoapJob(GNVSoap::WatchdogService* inCopy, int inSocket, GNVRefusalLog* inRefusals = nullptr)
      : copy(inCopy), socket(inSocket), refusals(inRefusals) {}
  ~GNVSoapJob();
  GNVSoapJob(const GNVSoapJob&) = delete;
  GNVSoapJob& operator=(const GNVSoapJob&) = delete;

  bool owned = true;
  GNVSoap::WatchdogService* copy;
  int socket;
  // Where refusals are counted (not owned); null: not logged.
  GNVRefusalLog* refusals;
  GNVPeerLookup peerLookup = GNVPeerLookup::kSockDiag;
};

// Listens on 127.0.0.1 at the watchdog port. Start, Stop, RestartIfPortChanged
// and Receive run on the service thread; the accept loop on a thread of its
// own; each connection on a request thread (a kept worker, or one started for
// it when all are busy) that serves one request through a
// copy of the service context, with send, receive and transfer time-outs of
// SoapTimeout seconds. At most kMaxRequests connections are served at once;
// later ones wait in the backlog. A connection is served only when its peer's
// socket is owned by our effective user or root (CheckPeer, looked up the way
// ProbePeerLookup chose when the listener started), and a request carrying an
// HTTP Origin header is refused with a Client fault; refusals are logged per
// cause at a bounded rate (GNVRefusalLog). A framework exception that ends the
// accept loop is handed to the service thread and thrown there at the next
// signal 101.
class GNVSoapServer : public GReceiver<GEmptyMessage> {
 public:
  static constexpr int kMaxRequests = 256;
  // Request threads kept waiting for connections; more start on demand and
  // end once no connection waits.
  static constexpr int kRequestWorkers = 8;
  static constexpr int kPeriodicSignal = 101;

  // Who is behind an accepted connection.
  enum class PeerCheck {
    kAllowed,       // our effective user or root, on a live socket
    kOtherUser,     // another user
    kUnidentified,  // gone, or its socket has no owner any more
  };
  // Looks up the owner of the peer's end of the loopback connection socket
  // in the kernel's socket table, the way lookup says: an AF_INET socket, or
  // an AF_INET6 one connected through ::ffff:127.0.0.1 (listed in
  // /proc/net/tcp6). A socket the table does not hold, or holds without an
  // owning process, is kUnidentified.
  static PeerCheck CheckPeer(int socket, GNVPeerLookup lookup = GNVPeerLookup::kSockDiag);
  // How the peers of the listening socket listener are looked up: by
  // sock_diag when an exact sock_diag query finds the listener itself (local
  // end its address, remote end 0.0.0.0:0); in /proc/net/tcp when sock_diag
  // answers "no entry" for it. When netlink gives no answer at all,
  // kSockDiag, which falls back to /proc/net/tcp per connection.
  static GNVPeerLookup ProbePeerLookup(int listener);
  // With error other than 0, every sock_diag query is answered with that
  // error, as a netlink error message; ENOENT is what a kernel without a TCP
  // sock_diag handler answers. 0: the kernel answers.
  static void SetSockDiagErrorForTesting(int error);

  // Reads the port from the preferences; opens nothing.
  GNVSoapServer();
  // Stops a running server, then waits until every request thread has ended.
  ~GNVSoapServer() override;

  // Binds the port and starts the accept thread; returns once it accepts.
  // When the port cannot be bound, or the accept thread does not start within
  // 10 seconds, throws GNVSoapException with an empty text.
  void Start();
  // Ends the accept loop, waits for the requests in progress and closes the
  // listening socket.
  void Stop();
  // Moves the listener to a changed port preference (greater than 0). When
  // the new port cannot be bound, logs it and keeps the old listener; that
  // value is not tried again until the preference changes.
  void RestartIfPortChanged();
  // Signal 101: logs the refusal counts that are due, then throws an
  // exception handed over by the accept thread, once.
  void Receive(int signalId, const GEmptyMessage& message) override;

  int GetPort() const { return port_; }

  // Hands an exception over as the accept loop does when it fails.
  void HandOverForTesting(const GString& text) {
    PassExceptionToMainThread(new GNVSoapException(text), false);
  }
  bool IsRunning() const { return running_; }
  // Kept request threads that serve no connection.
  int GetIdleRequestWorkersForTesting() { return jobPool_.GetIdleWorkerCount(); }

 private:
  static void GNVgSoapWorker(GNVSoapJob* job);
  static void AcceptThread(void* server);
  void AcceptLoop();
  // Takes ownership of exception; waits until the slot is empty first, and
  // afterwards too when wait is set.
  void PassExceptionToMainThread(GNVSoapException* exception, bool wait);
  void SetRunning(bool running) { running_ = running; }
  // A new service context bound to port on the host, or null when the port
  // cannot be bound.
  GNVSoap::WatchdogService* CreateBoundService(int port);
  // Chooses how the peers of the bound context's listener are looked up,
  // then starts the accept thread on it and waits until it runs.
  void StartAccepting(GNVSoap::WatchdogService* service);
  void DeleteService();
  // Waits (bounded) until the accept thread has left; true when it has.
  bool WaitForAcceptThread();

  // Platform parts: listener options (SO_REUSEADDR, MSG_NOSIGNAL), close-on-
  // exec marking, waking a blocked accept, and the peer check.
  static void ConfigureListener(GNVSoap::WatchdogService* service);
  static void MarkCloseOnExec(int descriptor);
  static void WakeAcceptLoop(int master);

  std::atomic<int> port_;
  const GString host_;
  // Outlives the job pool, whose threads use it.
  GNVRefusalLog refusals_;
  GNVThreadPool<GNVSoapJob, &GNVSoapServer::GNVgSoapWorker> jobPool_;
  bool ownsService_ = false;
  // Changed only while no accept thread runs.
  GNVSoap::WatchdogService* service_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> acceptThreadAlive_{false};
  std::atomic<GNVSoapException*> pendingException_{nullptr};
  // SoapTimeout in seconds, read on the service thread at each start.
  std::atomic<int> soapTimeout_{30};
  // Chosen for the listener at each start; carried to each connection.
  std::atomic<GNVPeerLookup> peerLookup_{GNVPeerLookup::kSockDiag};
  // A changed port that could not be bound; not tried again while the
  // preference keeps it.
  int failedPort_ = 0;
  bool connected_ = false;  // to signal 101
};
