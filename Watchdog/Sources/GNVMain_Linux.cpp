// The signal handlers' installation and the heap's settings.
#include "GNVMain.h"

#include <malloc.h>
#include <signal.h>

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = &HandleSigTerm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void TuneMemoryAllocator() {
  // Blocks below 1 MB come from the heap, and up to 2 MB of free heap is
  // kept for the next requests.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
}
