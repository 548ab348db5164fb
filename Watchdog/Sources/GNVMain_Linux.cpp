// The SIGTERM handler's installation.
#include "GNVMain.h"

#include <signal.h>

void InstallSigTermHandler() {
  struct sigaction action {};
  action.sa_handler = &HandleSigTerm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
}
