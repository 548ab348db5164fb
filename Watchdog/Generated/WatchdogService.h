// The watchdog's control service: six RPC/encoded operations in the GNV
// namespace, each answering one unnamed GNVNoReturnValue result, which
// soapcpp2 -z3 names "param-1" to "param-6" in declaration order.

//gsoap GNV service name: Watchdog
//gsoap GNV service namespace: http://www.corvane.com/GNV
//gsoap GNV service style: rpc
//gsoap GNV service encoding: encoded

typedef int GNVNoReturnValue;

int GNV__TerminateWatchedProcesses(GNVNoReturnValue&);
int GNV__Ping(GNVNoReturnValue&);
int GNV__ResetRestartCounts(GNVNoReturnValue&);
int GNV__Quit(GNVNoReturnValue&);
int GNV__StopMonitoringProcess(std::string inProcessName, std::string inInstanceID, GNVNoReturnValue&);
int GNV__RestartWatchedProcesses(GNVNoReturnValue&);
