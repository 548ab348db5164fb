// The watchdog's control operations: each hands its work to the service
// thread through the scheduler and answers at once.
#include "GNVWatchdogService.h"

#include <atomic>
#include <cctype>
#include <memory>
#include <ostream>

#include "GEncoding.h"
#include "GNVDump.h"
#include "GNVMethodRequest.h"
#include "GNVProcessMonitor.h"
#include "GNVScheduler.h"
#include "GString.h"

namespace {

// Posts a call of method on the monitor without arguments.
void PostMonitorCall(const char* name, void (GNVProcessMonitor::*method)()) {
  GNVDump::Stream() << name << std::endl;
  GNVScheduler::Get()->Post(
      new GNVObjectMethodRequest0<GNVProcessMonitor, void (GNVProcessMonitor::*)()>(
          GNVProcessMonitor::Get(), method));
}

// The runtime's header parser, the same for every context.
using HeaderParser = int (*)(struct soap*, const char*, const char*);
std::atomic<HeaderParser> defaultParseHeader{nullptr};

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  }
  return *a == *b;
}

}  // namespace

void GNVWatchdogService::RefuseOriginHeader() {
  if (fparsehdr != &GNVWatchdogService::ParseHeader) {
    defaultParseHeader = fparsehdr;
    fparsehdr = &GNVWatchdogService::ParseHeader;
  }
}

int GNVWatchdogService::ParseHeader(struct soap* context, const char* key, const char* value) {
  if (key != nullptr && EqualsIgnoringAsciiCase(key, "Origin"))
    static_cast<GNVWatchdogService*>(context)->originRefused_ = true;
  return defaultParseHeader.load()(context, key, value);
}

int GNVWatchdogService::dispatch() {
  if (originRefused_)
    return soap_senderfault("Requests carrying an Origin header are refused", nullptr);
  return GNVSoap::WatchdogService::dispatch();
}

GNVSoap::WatchdogService* GNVWatchdogService::copy() {
  auto* duplicate = new GNVWatchdogService();
  soap_done(duplicate);
  soap_copy_context(duplicate, this);
  return duplicate;
}

int GNVWatchdogService::TerminateWatchedProcesses(int&) {
  soap_noheader();
  PostMonitorCall("GNVSoap::WatchdogService::TerminateWatchedProcesses",
                  &GNVProcessMonitor::TerminateWatchedProcesses);
  return 0;
}

int GNVWatchdogService::Ping(int&) {
  soap_noheader();
  return 0;
}

int GNVWatchdogService::ResetRestartCounts(int&) {
  soap_noheader();
  PostMonitorCall("GNVSoap::WatchdogService::ResetRestartCounts",
                  &GNVProcessMonitor::ResetRestartCounts);
  return 0;
}

int GNVWatchdogService::Quit(int&) {
  soap_noheader();
  PostMonitorCall("GNVSoap::WatchdogService::Quit", &GNVProcessMonitor::Quit);
  return 0;
}

int GNVWatchdogService::StopMonitoringProcess(const std::string& inProcessName,
                                              const std::string& inInstanceID,
                                              int&) {
  soap_noheader();
  GNVDump::Stream() << "GNVSoap::WatchdogService::StopMonitoringProcess( " << inProcessName << ", "
                    << inInstanceID << ")" << std::endl;
  GString processName(inProcessName, GUTF8Encoding::Get());
  GString instanceID(inInstanceID, GUTF8Encoding::Get());
  std::unique_ptr<GNVMethodRequest> request = MakeObjectMethodRequest(
      GNVProcessMonitor::Get(), &GNVProcessMonitor::StopMonitoringProcess, processName, instanceID);
  GNVScheduler::Get()->Post(request.release());
  return 0;
}

int GNVWatchdogService::RestartWatchedProcesses(int&) {
  soap_noheader();
  PostMonitorCall("GNVSoap::WatchdogService::RestartWatchedProcesses",
                  &GNVProcessMonitor::RestartWatchedProcesses);
  return 0;
}
