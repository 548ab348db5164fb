// The command-line parser, the diagnostic options and the start-up order.
#include "GNVCommandLine.h"

#include <cstring>
#include <iostream>
#include <sstream>

#include "GBuffer.h"
#include "GCommandArgs.h"
#include "GEncoding.h"
#include "GMessage.h"
#include "GNVDump.h"
#include "GNVLogFile.h"
#include "GNVPreferences.h"
#include "GNVSoapProxies.h"
#include "GNVWatchdogStrings.h"
#include "GPlatformUtilities.h"
#include "GTraceSettings.h"
#include "GflFlavorData.h"

namespace {

// Seconds that "-dw" waits when no value follows it.
constexpr int kDefaultWaitSeconds = 30;

// The watchdog's version record.
constexpr char kApplicationCode[] = "NVD";
constexpr int kMajorVersion = 9;
constexpr int kUpdateVersion = 300;
constexpr int kReleaseTypeNumber = 0;
constexpr int kBuildNumber = 243215;
constexpr int kFlavorId = 1;

// Replaceable hooks: a null gDebugWait means "-dw" uses SleepSeconds, and a null gStartUp means
// ParseCommandLine runs StartUp.
void (*gDebugWait)(int) = nullptr;
// Starts as the SOAP proxies' setter, so the "SoapTimeout" preference reaches them unless a test
// installs another or null.
void (*gSoapTimeoutSetter)(int) = SetSoapTimeout;
void (*gStartUp)() = nullptr;

// The set-up after the arguments: preferences, version record, log file,
// SOAP time-out.
void StartUp();

// Whether units, UTF-16 units in the Unicode encoding, begin with the ASCII
// text of length characters.
bool StartsWithAscii(const GBuffer& units, const char* text, int length) {
  // Each unit is two bytes, so a 5-byte buffer holds 2 whole units; fewer units than characters
  // means no match.
  if (units.GetLength() / 2 < length)
    return false;
  for (int i = 0; i < length; ++i) {
    uint16_t unit;
    // Copied rather than cast, since the data may not be aligned for uint16_t.
    std::memcpy(&unit, units.GetData() + 2 * i, sizeof unit);
    // The uint8_t cast keeps a char above 127 from turning negative; for example, 'h' (0x68)
    // matches the unit 0x0068.
    if (unit != static_cast<uint8_t>(text[i]))
      return false;
  }
  return true;
}

// The arguments are in the Unicode encoding once normalised; their units are
// then compared with the text as they are, with no string built per test.
bool Is(const GString& argument, const char* text) {
  // Other encodings build a GString and compare whole texts.
  if (argument.GetEncoding() != GUnicodeEncoding::Get())
    return argument == GString(text);
  const int length = static_cast<int>(std::strlen(text));
  // The byte-length test makes this a whole match: "-d" gives 4 bytes against "-dl"'s 6 and fails,
  // although the prefix agrees.
  return argument.GetBuffer().GetLength() == 2 * length &&
         StartsWithAscii(argument.GetBuffer(), text, length);
}

// The argument after index when there is one that is not a known argument;
// moves index onto it.
bool TakeValue(const GArray<GString>& arguments,
               bool (*isKnown)(const GString&),
               int& index,
               GString& value) {
  // No value when no argument is left or the next one is itself known; for example, "-df -dc"
  // gives "-df" no path and leaves "-dc" for the next round.
  if (index + 1 >= arguments.GetCount() || isKnown(arguments[index + 1]))
    return false;
  ++index;
  value = arguments[index];
  return true;
}

bool IsAcceptedWord(const GString& argument) {
  static const char* const kWords[] = {"install", "uninstall", "quit", "standalone"};
  for (const char* word : kWords) {
    if (Is(argument, word))
      return true;
  }
  // The four words must match whole, but "-psn_0_" only as a prefix, so any argument that begins
  // with those seven characters is accepted.
  static const char kProcessSerial[] = "-psn_0_";
  if (argument.GetEncoding() == GUnicodeEncoding::Get())
    return StartsWithAscii(argument.GetBuffer(), kProcessSerial, sizeof kProcessSerial - 1);
  GString prefix(argument);
  // Mid(0, 7) takes the seven characters of kProcessSerial for the non-Unicode comparison.
  return prefix.Mid(0, 7) == GString(kProcessSerial);
}

void PrintUsage() {
  std::cout << "Usage: -h" << std::endl;
  std::cout << "        Help - print this information." << std::endl;
  std::cout << PrintDebugOptionsUsage("        ") << std::flush;
}

}  // namespace

bool IsDebugOption(const GString& argument) {
  static const char* const kOptions[] = {"-c",  "-da", "-dt", "-dc",  "-dd",   "-df",
                                         "-ds", "-dw", "-dl", "-dui", "-dsoap"};
  for (const char* option : kOptions) {
    if (Is(argument, option))
      return true;
  }
  return false;
}

bool IsKnownArgument(const GString& argument) {
  return Is(argument, "-h") || Is(argument, "-q") || IsDebugOption(argument);
}

bool ParseDebugOption(const GArray<GString>& arguments,
                      bool (*isKnown)(const GString&),
                      int& index) {
  // An index outside the arguments returns false with the index unchanged.
  if (index < 0 || index >= arguments.GetCount())
    return false;
  const GString& option = arguments[index];
  if (!IsDebugOption(option))
    return false;
  GString value;
  if (Is(option, "-dt")) {
    if (GTraceSettings* trace = GTraceSettings::Get())
      trace->SetAssertHandler(new GNVAssertHandler);
  } else if (Is(option, "-dc")) {
    GNVDump::AddDestination(GNVDump::kConsole);
  } else if (Is(option, "-dd")) {
    GNVDump::AddDestination(GNVDump::kSystemLog);
  } else if (Is(option, "-df")) {
    GNVDump::AddDestination(GNVDump::kDumpFile);
    GPathName path;
    // A value after "-df" becomes the path; otherwise the default dump file is used.
    if (TakeValue(arguments, isKnown, index, value))
      path.SetPath(value);
    else
      path = GNVDump::GetDefaultDumpFile();
    GNVDump::SetDumpFile(path);
  } else if (Is(option, "-ds")) {
    GNVDump::AddDestination(GNVDump::kStandardOutput);
  } else if (Is(option, "-dw")) {
    const int seconds =
        TakeValue(arguments, isKnown, index, value) ? value.ToInt() : kDefaultWaitSeconds;
    if (gDebugWait != nullptr)
      gDebugWait(seconds);
    else
      SleepSeconds(seconds);
  } else if (Is(option, "-dl")) {
    if (TakeValue(arguments, isKnown, index, value)) {
      const int level = value.ToInt();
      // Out-of-range levels fall back to the default: "-dl 9" sets 3 and "-dl 6" sets 6; "-dl"
      // without a value leaves the threshold unchanged.
      GNVDump::SetThreshold(level >= 0 && level <= GNVDump::kMaxLevel ? level
                                                                      : GNVDump::kDefaultLevel);
    }
  } else if (Is(option, "-dsoap")) {
    GNVDump::AddDestination(GNVDump::kSoapDestination);
  }
  // "-c", "-da" and "-dui" have no effect here.
  ++index;
  return true;
}

std::string PrintDebugOptionsUsage(const std::string& indent) {
  static const char* const kLines[] = {
      "-c :show console (Windows only).",
      "-dc: Log to the console.",
      "-dd: Log to the syslogd.",
      "-df (path) : log info to file.",
      " path : Optional. The location of the output file, cross platform description.",
      "-ds : Log info to stdout.",
      "-dw (time) : Wait <time> in seconds as soon as this flag is encountered, to attach your "
      "debugger. Default is 30.",
      "-dl: level of information logged. Value going from 0 (minimum) to 6 (maximum) - 3 = "
      "normal level.",
      "-dsoap: Log the soap communication.",
  };
  std::ostringstream usage;
  // Every line gets the indent first and a newline last, so the caller's prefix lines them up.
  for (const char* line : kLines)
    usage << indent << line << '\n';
  return usage.str();
}

bool ParseArguments(const GArray<GString>& arguments) {
  // Index 0 is the program itself.
  int index = 1;
  while (index < arguments.GetCount()) {
    const GString& argument = arguments[index];
    if (Is(argument, "-h")) {
      PrintUsage();
      return false;
    }
    // ParseDebugOption advances index itself, so continue skips the step below; a debug option and
    // its value are never seen again as words.
    if (ParseDebugOption(arguments, IsKnownArgument, index))
      continue;
    // An unknown argument is reported and skipped, and parsing goes on.
    if (!IsAcceptedWord(argument)) {
      std::cout << "Watchdog error: An invalid part has been ignored: ";
      WriteString(std::cout, argument);
      std::cout << std::endl;
    }
    ++index;
  }
  return true;
}

bool ParseCommandLine(GCommandArgs& args) {
  RegisterWatchdogStrings();
  const GArray<GString>& arguments = args.GetImp()->GetArguments();
  // After "-h" this returns before any set-up, so no preferences, version record or log file
  // exist.
  if (!ParseArguments(arguments))
    return false;
  if (gStartUp != nullptr)
    gStartUp();
  else
    StartUp();
  return true;
}

namespace {

void StartUp() {
  // Preferences come first: the version record's names and the SOAP time-out are read from them.
  GNVPreferences* preferences = GNVPreferences::Create();
  GBuffer watchdogName;
  GBuffer fullName;
  preferences->GetWatchdogName().GetBytes(watchdogName, GUTF8Encoding::Get());
  preferences->GetCompanyAndWatchdogName().GetBytes(fullName, GUTF8Encoding::Get());
  // The UTF-8 bytes of the watchdog name are passed twice, and the company-and-watchdog name fills
  // the first slot.
  SetFlavorData(new GflFlavorData(fullName, watchdogName, watchdogName, GBuffer(),
                                  GBuffer(kApplicationCode), kMajorVersion, kUpdateVersion,
                                  ReleaseTypeFromWord(kGflReleaseWord), kReleaseTypeNumber,
                                  kBuildNumber, kFlavorId, GString()));
  // The log is opened before the stored start-up messages are logged below.
  OpenLogFile();
  // Problems met while the preferences were read are kept for the log.
  for (const GString& text : preferences->TakeStartupMessages())
    LogEvent(GMessage(text));
  // A null setter leaves the SOAP time-out untouched.
  if (gSoapTimeoutSetter != nullptr)
    gSoapTimeoutSetter(preferences->GetSoapTimeout());
}

}  // namespace

GNVAssertHandler::~GNVAssertHandler() = default;

void GNVAssertHandler::OnAssert(const GString& condition, const GString& fileName, int line) {
  GNVDump::DumpStream& stream = GNVDump::Stream();
  // The << operators below take this mutex again while it is held, so the report's lines are
  // written under one lock.
  GMutexLocker lock(stream.Mutex());
  if (!GNVDump::IsEnabled(stream))
    return;
  // Each std::endl ends a statement: sync hands the collected text to the destinations.
  stream << std::endl;
  stream << "---> BEGIN ASSERT <---" << std::endl;
  stream << "Condition  : " << condition << std::endl;
  stream << "File name  : " << fileName << std::endl;
  stream << "Line number: " << line << std::endl;
  stream << "---> End ASSERT <---" << std::endl << std::endl;
}

void SetDebugWaitForTesting(void (*sleep)(int seconds)) {
  gDebugWait = sleep;
}

void SetStartUpForTesting(void (*startUp)()) {
  gStartUp = startUp;
}

void SetSoapTimeoutSetter(void (*setter)(int seconds)) {
  gSoapTimeoutSetter = setter;
}
