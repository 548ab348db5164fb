// The external-process handle: forwards to its platform implementation.
#include "GExternalProcess.h"

GExternalProcessImp::~GExternalProcessImp() = default;

// Always builds the POSIX implementation; a pid of 0 or less still gets one, whose calls report no
// process.
GExternalProcess::GExternalProcess(int pid) : imp_(new PMacExternalProcessImp(pid)) {}

GExternalProcess::~GExternalProcess() {
  // Deletes only the implementation; the process itself keeps running.
  delete imp_;
}

bool GExternalProcess::SetPriority(int priority) {
  return imp_ != nullptr && imp_->SetPriority(priority);
}

bool GExternalProcess::Terminate() {
  return imp_ != nullptr && imp_->Terminate();
}
