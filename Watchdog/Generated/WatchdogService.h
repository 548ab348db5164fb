// The watchdog's control service: six RPC/encoded operations in the GNV
// namespace, each answering one unnamed GNVNoReturnValue result, which
// soapcpp2 -z3 names "param-1" to "param-6" in declaration order. The
// location is the proxy's placeholder endpoint, used when a caller sets none.

//gsoap GNV service name: Watchdog
//gsoap GNV service namespace: http://www.corvane.com/GNV
//gsoap GNV service style: rpc
//gsoap GNV service encoding: encoded
//gsoap GNV service location: http://127.0.0.1:0

typedef int GNVNoReturnValue;

int GNV__TerminateWatchedProcesses(GNVNoReturnValue&);
int GNV__Ping(GNVNoReturnValue&);
int GNV__ResetRestartCounts(GNVNoReturnValue&);
int GNV__Quit(GNVNoReturnValue&);
int GNV__StopMonitoringProcess(std::string inProcessName, std::string inInstanceID, GNVNoReturnValue&);
int GNV__RestartWatchedProcesses(GNVNoReturnValue&);
