// The watchdog's command line: the diagnostic options, the usage text, the
// assert reporter of "-dt", and the start-up that follows the arguments
// (preferences, version record, log file, SOAP time-out).
#pragma once

#include <string>

#include "GArray.h"
#include "GException.h"
#include "GString.h"

class GCommandArgs;

// Registers the watchdog's texts, walks the arguments (the usage for "-h",
// the diagnostic options, the accepted words; anything else is reported on
// standard output and skipped), then sets up, in this order, the
// preferences, the version record, the log file and the SOAP time-out.
// False after "-h" printed the usage: nothing is set up then. Exceptions of
// the set-up reach the caller.
bool ParseCommandLine(GCommandArgs& args);

// The argument walk of ParseCommandLine over arguments (argument 0, the
// program, is skipped); false after "-h", true otherwise.
bool ParseArguments(const GArray<GString>& arguments);

// Handles the diagnostic option at index: true with index moved past the
// option and the value it took; false (index unchanged) when the argument is
// none. An optional value is the next argument unless isKnown accepts it.
bool ParseDebugOption(const GArray<GString>& arguments,
                      bool (*isKnown)(const GString&),
                      int& index);

// "-c", "-da", "-dt", "-dc", "-dd", "-df", "-ds", "-dw", "-dl", "-dui",
// "-dsoap" (whole text, case-sensitive).
bool IsDebugOption(const GString& argument);
// "-h", "-q" and the diagnostic options.
bool IsKnownArgument(const GString& argument);

// The usage lines of the diagnostic options, each the indent, its text and a
// newline.
std::string PrintDebugOptionsUsage(const std::string& indent);

// Writes assert reports to the diagnostic stream when it is enabled.
class GNVAssertHandler : public GCallbackAssert {
 public:
  GNVAssertHandler() = default;
  ~GNVAssertHandler() override;
  void OnAssert(const GString& condition, const GString& fileName, int line) override;
};

// What ParseCommandLine runs in place of its set-up after the arguments;
// null restores the set-up.
void SetStartUpForTesting(void (*startUp)());

// What "-dw" calls to wait; null restores the real sleep.
void SetDebugWaitForTesting(void (*sleep)(int seconds));

// What ParseCommandLine hands the "SoapTimeout" preference to: the SOAP
// proxies' SetSoapTimeout unless a test installs another. Null: nothing.
void SetSoapTimeoutSetter(void (*setter)(int seconds));
