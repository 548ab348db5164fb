// The watchdog's SOAP clients: proxies for its own control service and for
// each watched application, always on 127.0.0.1, and the one call wrapper
// that logs every call and its failure to the diagnostic stream.
#pragma once

#include <memory>

#include "GNVSoapWatchdogProxy.h"
#include "WatchedAppWatchedAppProxy.h"

class GBuffer;

// Seconds for the send, receive, connect and whole-transfer time-outs of
// every proxy built afterwards. 0 (the value at start) or less: the "SoapTimeout" preference
// (30 seconds by default) applies, so no call can wait for ever.
void SetSoapTimeout(int seconds);

// Nothing to release; called when logging shuts down.
void ShutdownSoapProxies();

// A proxy for one call to the watchdog's own service at
// "127.0.0.1:<watchdog port>"; the endpoint lives as long as the proxy.
std::unique_ptr<GNVSoap::WatchdogProxy> CreateWatchdogProxy();

// A proxy for one call to an application instance at "127.0.0.1:<its cached
// port>" (":0" when no port is known). Logs the endpoint at level 6.
std::unique_ptr<WatchedApp::WatchedAppProxy> CreateWatchedAppProxy(const GBuffer& applicationName,
                                                                   const GBuffer& instanceID);

// Logs "GNVSoapCalls - <date-time><message>", calls the operation with a
// result preset to -1, logs a failure through CheckSoapCallResult and ends
// with an empty line. True when the call succeeded; never throws a SOAP
// failure. The operation's result is not passed on.
bool InvokeSoapCall(GNVSoap::WatchdogProxy& proxy,
                    int (GNVSoap::WatchdogProxy::*operation)(int&),
                    const GBuffer& message);
bool InvokeSoapCall(WatchedApp::WatchedAppProxy& proxy,
                    int (WatchedApp::WatchedAppProxy::*operation)(int&),
                    const GBuffer& message);

// True for error code 0. Otherwise logs `Failed " <message> ":` followed by
// the fault string (an empty text when gSOAP has none) and, when there is
// one, the fault detail, each on its own line, and returns false.
bool CheckSoapCallResult(GNVSoap::WatchdogProxy& proxy, const GBuffer& message, int errorCode);
bool CheckSoapCallResult(WatchedApp::WatchedAppProxy& proxy, const GBuffer& message, int errorCode);
