// GNVSoapServer on Linux: socket options, close-on-exec, waking the accept
// loop, and finding the user behind a loopback connection.
#include "GNVSoapServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "GNVSoapWatchdogService.h"

namespace {

// What the kernel's socket table says of one TCP socket.
struct SocketOwner {
  enum Answer { kNoAnswer, kNoEntry, kFound } answer = kNoAnswer;
  uid_t uid = 0;
  // 0 when no process holds the socket any more (orphaned, time-wait).
  uint64_t inode = 0;
};

// Set by SetSockDiagErrorForTesting: answers every query with this error.
std::atomic<int> sockDiagErrorForTesting{0};

// Fills buffer with the netlink error message that answers request with
// error; returns its length.
ssize_t WriteErrorReply(char* buffer, const nlmsghdr& request, int error) {
  auto* reply = reinterpret_cast<nlmsghdr*>(buffer);
  *reply = nlmsghdr{};
  reply->nlmsg_len = NLMSG_LENGTH(sizeof(nlmsgerr));
  reply->nlmsg_type = NLMSG_ERROR;
  auto* body = static_cast<nlmsgerr*>(NLMSG_DATA(reply));
  body->error = -error;
  body->msg = request;
  return reply->nlmsg_len;
}

// Whether address is the IPv4 address v4 in IPv4-mapped form
// (::ffff:a.b.c.d), as 32-bit words in network order.
bool IsMapped(const __be32 address[4], in_addr_t v4) {
  return address[0] == 0 && address[1] == 0 && address[2] == htonl(0xffff) && address[3] == v4;
}

// Whether diag describes the TCP socket whose local end is `local` and remote
// end `remote`: an AF_INET socket, or an AF_INET6 one connected through the
// IPv4-mapped addresses, which the kernel describes in that form.
bool IsSocketOf(const inet_diag_msg& diag, const sockaddr_in& local, const sockaddr_in& remote) {
  if (diag.id.idiag_sport != local.sin_port || diag.id.idiag_dport != remote.sin_port)
    return false;
  if (diag.idiag_family == AF_INET6)
    return IsMapped(diag.id.idiag_src, local.sin_addr.s_addr) &&
           IsMapped(diag.id.idiag_dst, remote.sin_addr.s_addr);
  return diag.id.idiag_src[0] == local.sin_addr.s_addr &&
         diag.id.idiag_dst[0] == remote.sin_addr.s_addr;
}

// The owner of the TCP socket whose local end is `local` and remote end
// `remote`, by an exact sock_diag query. An AF_INET query finds an AF_INET6
// socket connected through the IPv4-mapped addresses too.
SocketOwner QuerySocketOwner(const sockaddr_in& local, const sockaddr_in& remote) {
  SocketOwner owner;
  const int netlink = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (netlink < 0)
    return owner;
  timeval timeout{1, 0};
  setsockopt(netlink, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = local.sin_port;
  message.request.id.idiag_dport = remote.sin_port;
  message.request.id.idiag_src[0] = local.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = remote.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) char buffer[8192];
  ssize_t length = -1;
  if (const int error = sockDiagErrorForTesting.load(std::memory_order_relaxed); error != 0) {
    length = WriteErrorReply(buffer, message.header, error);
  } else if (sendto(netlink, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
    do {
      length = recv(netlink, buffer, sizeof buffer, 0);
    } while (length < 0 && errno == EINTR);
  }
  for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer);
       length > 0 && NLMSG_OK(reply, static_cast<unsigned>(length));
       reply = NLMSG_NEXT(reply, length)) {
    // The kernel answers an exact query without a match with ENOENT. It
    // answers so too when it has no TCP handler (see ProbePeerLookup); any
    // other error is no answer.
    if (reply->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
      if (reply->nlmsg_len >= NLMSG_LENGTH(sizeof *error) && error->error == -ENOENT)
        owner.answer = SocketOwner::kNoEntry;
      break;
    }
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY)
      break;
    owner.answer = SocketOwner::kNoEntry;
    const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
    if (IsSocketOf(*diag, local, remote)) {
      owner.answer = SocketOwner::kFound;
      owner.uid = diag->idiag_uid;
      owner.inode = diag->idiag_inode;
      break;
    }
  }
  close(netlink);
  return owner;
}

// The socket whose ends are printed as localText and remoteText, from the
// kernel's socket table at path (a /proc/net/tcp table).
SocketOwner ReadSocketOwnerFromTable(const char* path,
                                     const char* localText,
                                     const char* remoteText) {
  SocketOwner owner;
  std::ifstream table(path);
  if (!table)
    return owner;
  owner.answer = SocketOwner::kNoEntry;
  std::string line;
  std::getline(table, line);  // the column titles
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
    long long uid = -1, timeout = 0;
    unsigned long long inode = 0;
    fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >>
        uid >> timeout >> inode;
    if (fields && localAddress == localText && remoteAddress == remoteText) {
      owner.answer = SocketOwner::kFound;
      owner.uid = static_cast<uid_t>(uid);
      owner.inode = inode;
      break;
    }
  }
  return owner;
}

// The same as QuerySocketOwner from /proc/net/tcp, or from /proc/net/tcp6
// for an AF_INET6 socket connected through the IPv4-mapped addresses, which
// only that table lists. Both print an address as the 32-bit words of its
// bytes in %08X.
SocketOwner ReadSocketOwnerFromProc(const sockaddr_in& local, const sockaddr_in& remote) {
  char localText[48], remoteText[48];
  snprintf(localText, sizeof localText, "%08X:%04X", local.sin_addr.s_addr, ntohs(local.sin_port));
  snprintf(remoteText, sizeof remoteText, "%08X:%04X", remote.sin_addr.s_addr,
           ntohs(remote.sin_port));
  SocketOwner owner = ReadSocketOwnerFromTable("/proc/net/tcp", localText, remoteText);
  if (owner.answer != SocketOwner::kNoEntry)
    return owner;
  const unsigned mapped = htonl(0xffff);
  snprintf(localText, sizeof localText, "%08X%08X%08X%08X:%04X", 0u, 0u, mapped,
           local.sin_addr.s_addr, ntohs(local.sin_port));
  snprintf(remoteText, sizeof remoteText, "%08X%08X%08X%08X:%04X", 0u, 0u, mapped,
           remote.sin_addr.s_addr, ntohs(remote.sin_port));
  const SocketOwner owner6 = ReadSocketOwnerFromTable("/proc/net/tcp6", localText, remoteText);
  return owner6.answer == SocketOwner::kFound ? owner6 : owner;
}

}  // namespace

void GNVSoapServer::ConfigureListener(GNVSoap::WatchdogService* service) {
  service->bind_flags = SO_REUSEADDR;
  service->socket_flags = MSG_NOSIGNAL;
}

void GNVSoapServer::MarkCloseOnExec(int descriptor) {
  if (descriptor < 0)
    return;
  const int flags = fcntl(descriptor, F_GETFD);
  if (flags >= 0)
    fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

void GNVSoapServer::WakeAcceptLoop(int master) {
  // A listening socket shut down makes a waiting accept return at once.
  if (master >= 0)
    shutdown(master, SHUT_RDWR);
}

GNVPeerLookup GNVSoapServer::ProbePeerLookup(int listener) {
  sockaddr_in ours{};
  socklen_t length = sizeof ours;
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&ours), &length) != 0 ||
      ours.sin_family != AF_INET)
    return GNVPeerLookup::kSockDiag;
  sockaddr_in nowhere{};
  nowhere.sin_family = AF_INET;
  // The kernel's exact lookup finds a listener by its local end. "No entry"
  // for a socket that surely exists: sock_diag has no TCP handler.
  return QuerySocketOwner(ours, nowhere).answer == SocketOwner::kNoEntry ? GNVPeerLookup::kProcTable
                                                                         : GNVPeerLookup::kSockDiag;
}

void GNVSoapServer::SetSockDiagErrorForTesting(int error) {
  sockDiagErrorForTesting.store(error, std::memory_order_relaxed);
}

GNVSoapServer::PeerCheck GNVSoapServer::CheckPeer(int socket, GNVPeerLookup lookup) {
  sockaddr_in ours{}, peer{};
  socklen_t ourLength = sizeof ours, peerLength = sizeof peer;
  // A peer that has reset the connection has no address any more.
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &ourLength) != 0 ||
      getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
      ours.sin_family != AF_INET || peer.sin_family != AF_INET)
    return PeerCheck::kUnidentified;
  // The peer's socket has the peer's address as its local end.
  SocketOwner owner;
  if (lookup == GNVPeerLookup::kSockDiag)
    owner = QuerySocketOwner(peer, ours);
  if (owner.answer == SocketOwner::kNoAnswer)
    owner = ReadSocketOwnerFromProc(peer, ours);
  // A socket that no process holds any more is listed with uid 0: that is
  // no user at all, least of all root.
  if (owner.answer != SocketOwner::kFound || owner.inode == 0)
    return PeerCheck::kUnidentified;
  return owner.uid == 0 || owner.uid == geteuid() ? PeerCheck::kAllowed : PeerCheck::kOtherUser;
}
