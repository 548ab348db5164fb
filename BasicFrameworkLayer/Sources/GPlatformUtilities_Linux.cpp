// Sleeps on the monotonic clock and the locale questions, answered from the
// POSIX locale environment variables.
#include "GPlatformUtilities.h"

#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <string_view>

namespace {

constexpr long kNanosecondsPerSecond = 1000000000L;

// Sleeps until the monotonic clock reaches now + the given span. An absolute
// deadline lets every resumption after a signal sleep only what is left.
void SleepFor(long long seconds, long nanoseconds) {
  if (seconds < 0 || (seconds == 0 && nanoseconds <= 0))
    return;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(seconds);
  deadline.tv_nsec += nanoseconds;
  if (deadline.tv_nsec >= kNanosecondsPerSecond) {
    deadline.tv_nsec -= kNanosecondsPerSecond;
    ++deadline.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::string_view NonEmptyEnv(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// The locale in force for messages: LC_ALL overrides LC_MESSAGES, which
// overrides LANG.
std::string_view CurrentLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string_view value = NonEmptyEnv(name);
    if (!value.empty())
      return value;
  }
  return {};
}

char ToLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "C" and "POSIX" (with any codeset) name no language: no preference.
bool IsPortableLocale(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  return name == "C" || name == "POSIX";
}

}  // namespace

void SleepSeconds(int seconds) {
  SleepFor(seconds, 0);
}

void SleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0)
    return;
  SleepFor(milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L);
}

bool IsJapaneseLocaleCountry() {
  // language[_territory][.codeset][@modifier]: the territory is the country.
  std::string_view locale = CurrentLocaleName();
  size_t underscore = locale.find('_');
  if (underscore == std::string_view::npos)
    return false;
  std::string_view country = locale.substr(underscore + 1);
  country = country.substr(0, country.find_first_of(".@"));
  return country.size() == 2 && ToLowerAscii(country[0]) == 'j' && ToLowerAscii(country[1]) == 'a';
}

bool IsPreferredLanguageNonJapanese() {
  // LANGUAGE is a colon-separated list of preferences; its first entry leads.
  std::string_view first = NonEmptyEnv("LANGUAGE");
  if (!first.empty()) {
    first = first.substr(0, first.find(':'));
  } else {
    first = CurrentLocaleName();
  }
  if (first.size() < 2 || IsPortableLocale(first))
    return false;
  return !(ToLowerAscii(first[0]) == 'j' && ToLowerAscii(first[1]) == 'a');
}
