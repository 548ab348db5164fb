// The watchdog's event and error texts, by message id, and their
// registration into the "enUS" string table.
#pragma once

#include "GStringTable.h"

// Message ids of the watchdog's texts. "%1".."%3" are filled in by callers.
constexpr int kNVRestartedProcessMessage = 40950000;   // %1 watchdog, %2 process
constexpr int kNVSoapErrorMessage = 40950001;          // code of GNVSoapException
constexpr int kNVOpenMessage = 40950002;               // %1
constexpr int kNVQuitEngineMessage = 40950003;         // %1
constexpr int kNVStartFailedMessage = 40950004;        // %1 watchdog, %2 process, %3 arguments
constexpr int kNVPriorityFailedMessage = 40950005;     // %1 watchdog, %2 process
constexpr int kNVExecutableMissingMessage = 40950006;  // %1 watchdog, %2 process
constexpr int kNVAddProcessFailedMessage = 40950007;   // %1 process, %2 id, %3 arguments
constexpr int kNVCrashLimitMessage = 40950008;         // %1 process, %2 count, %3 minutes
constexpr int kNVForceQuitMessage = 40950009;          // %1 process, %2 id
constexpr int kNVForceQuitFailedMessage = 40950010;    // %1 process, %2 id

// The eleven texts 40950000-40950010.
extern const GStringTableEntry kWatchdogStrings[];
extern const int kWatchdogStringCount;

// Registers kWatchdogStrings for "enUS" in "WinAnsiEncoding"; ids already
// registered keep their texts. Needs the string tables and the encodings.
void RegisterWatchdogStrings();
