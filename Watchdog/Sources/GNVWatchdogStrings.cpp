// The watchdog's message texts and their registration.
#include "GNVWatchdogStrings.h"

#include "GBuffer.h"
#include "GSimpleEncoding.h"
#include "GString.h"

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
  const GBuffer language("enUS");
  // Once per life of the string tables: the texts go in in order and the first
  // text registered under an id stays, so when the last id is there,
  // registering again would add nothing.
  const GStringTable* table =
      GStringTable::GetTableForLanguage(GString(language, GWinAnsiEncoding::Get()));
  if (table->Contains(static_cast<unsigned>(kNVRestartedProcessMessage + kWatchdogStringCount - 1)))
    return;
  GStringTable::RegisterTable(language, "WinAnsiEncoding", kWatchdogStrings, kWatchdogStringCount,
                              false);
}
