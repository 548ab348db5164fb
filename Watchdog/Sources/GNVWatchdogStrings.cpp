// The watchdog's message texts and their registration.
#include "GNVWatchdogStrings.h"

#include "GBuffer.h"

// The first id is given; the others count on from it.
const GStringTableEntry kWatchdogStrings[] = {
    {kNVRestartedProcessMessage, "%1 Watchdog has restarted %2 because of an unexpected problem."},
    {-1, "A general communication error (SOAP) has occurred"},
    {-1, "Open %1"},
    {-1, "Quit %1 processing engine"},
    {-1, "%1 Watchdog failed to start process %2 (arguments %3)"},
    {-1,
     "%1 Watchdog failed to start %2 with the selected priority. Using default priority "
     "instead."},
    {-1, "%1 Watchdog failed to start %2 (file does not exist)"},
    {-1,
     "The WatchDog encountered a problem when trying to add process %1 (ID \"%2\", arguments "
     "\"%3\") to the watched processes list. This process may not be started automatically."},
    {-1,
     "The process %1 has crashed %2 times in the last %3 minutes. This process will not be "
     "restarted automatically anymore."},
    {-1,
     "The watchdog has force quit the process %1 (ID \"%2\") because the process was not "
     "responding anymore."},
    {-1, "The watchdog failed to force quit the process %1 (ID \"%2\")."},
};
const int kWatchdogStringCount =
    static_cast<int>(sizeof(kWatchdogStrings) / sizeof(kWatchdogStrings[0]));

void RegisterWatchdogStrings() {
  GStringTable::RegisterTable(GBuffer("enUS"), "WinAnsiEncoding", kWatchdogStrings,
                              kWatchdogStringCount, false);
}
