// GNVApplication.
#include "GNVApplication.h"

#include "GNVSoapServer.h"

// Deletes and removes the last entry until the array is empty, so servers go in the reverse of
// their AddServer order.
GNVApplication::~GNVApplication() {
  while (servers_.GetCount() > 0) {
    const int last = servers_.GetCount() - 1;
    delete servers_[last];
    servers_.RemoveAt(last);
  }
}

GMutex& GNVApplication::GetApplicationMutex() {
  static GMutex* mutex = new GMutex();  // lives to the end of the process
  return *mutex;
}

void GNVApplication::AddServer(GNVSoapServer* server) {
  servers_.InsertAt(servers_.GetCount(), server);
}

void GNVApplication::CheckServerPorts() {
  for (int i = 0; i < servers_.GetCount(); ++i)
    servers_[i]->RestartIfPortChanged();
}

void GNVApplication::StartServers() {
  GMutexLocker locker(GetApplicationMutex());
  for (; startedCount_ < servers_.GetCount(); ++startedCount_)
    servers_[startedCount_]->Start();
}

void GNVApplication::StopServers() {
  // The count drops only after Stop returns, so a Stop that throws leaves that server counted as
  // started and a later call stops it again.
  for (; startedCount_ > 0; --startedCount_)
    servers_[startedCount_ - 1]->Stop();
}
