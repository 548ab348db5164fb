// The watchdog executable.
#include "GNVMain.h"

int main(int argc, char** argv) {
  return WatchdogMain(argc, argv);
}
