// The service every watched application (the server's engine) offers on
// loopback: literal Quit and Ping, each answering an xsd:int
// "outNoReturnValue". The watchdog uses the client half only.

//gsoap GWA service name: WatchedApp
//gsoap GWA service namespace: http://tempuri.org/GWA.xsd
//gsoap GWA service style: rpc
//gsoap GWA service encoding: literal

int GWA__Quit(int& outNoReturnValue);
int GWA__Ping(int& outNoReturnValue);
