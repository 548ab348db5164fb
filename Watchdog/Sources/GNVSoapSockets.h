// Socket set-up that every gSOAP context of the watchdog shares.
#pragma once

struct soap;

// Client sockets of context: sends never raise SIGPIPE, and each connection
// is marked close-on-exec as it is made, so no started program inherits it.
void PrepareClientSockets(struct soap* context);
