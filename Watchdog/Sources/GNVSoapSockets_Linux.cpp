// Socket set-up for gSOAP contexts on Linux.
#include "GNVSoapSockets.h"

#include <fcntl.h>
#include <sys/socket.h>

#include "stdsoap2.h"

namespace {

using OpenFunction = SOAP_SOCKET (*)(struct soap*, const char*, const char*, int);

SOAP_SOCKET OpenCloseOnExec(struct soap* context, const char* endpoint, const char* host, int port);

// The runtime's own connect, the same for every fresh context: taken from
// the first context prepared.
OpenFunction RuntimeOpen(OpenFunction fromFreshContext) {
  static const OpenFunction open = fromFreshContext;
  return open;
}

SOAP_SOCKET OpenCloseOnExec(struct soap* context,
                            const char* endpoint,
                            const char* host,
                            int port) {
  SOAP_SOCKET socket = RuntimeOpen(nullptr)(context, endpoint, host, port);
  if (soap_valid_socket(socket))
    fcntl(socket, F_SETFD, fcntl(socket, F_GETFD) | FD_CLOEXEC);
  return socket;
}

}  // namespace

void PrepareClientSockets(struct soap* context) {
  context->socket_flags = MSG_NOSIGNAL;
  if (context->fopen != OpenCloseOnExec) {
    RuntimeOpen(context->fopen);
    context->fopen = OpenCloseOnExec;
  }
}
