// GDateTime's calendar arithmetic over gmtime_r, localtime_r, mktime and
// timegm. UTC fields are normalised in UTC only, never read as local time.
#include "GDateTime.h"

#include <errno.h>
#include <time.h>

#include <atomic>

namespace {

// The clock installed by SetClockForTesting, or null for the system clock. It is atomic so that
// installing a clock and reading the time on different threads do not race, and relaxed ordering
// is enough because the pointer is the only value shared.
std::atomic<GDateTime::Clock> gTestClock{nullptr};

struct Fields {
  int day, month, year, hour, minute, second;
};

// Maps to tm's conventions: month 1 becomes tm_mon 0 and year 1980 becomes tm_year 80. A tm_isdst
// of -1 lets mktime decide whether daylight-saving time applies.
tm ToTm(const Fields& f) {
  tm t{};
  t.tm_mday = f.day;
  t.tm_mon = f.month - 1;
  t.tm_year = f.year - 1900;
  t.tm_hour = f.hour;
  t.tm_min = f.minute;
  t.tm_sec = f.second;
  t.tm_isdst = -1;
  return t;
}

Fields FromTm(const tm& t) {
  return {t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec};
}

void StoreFields(const Fields& f,
                 int& day,
                 int& month,
                 int& year,
                 int& hour,
                 int& minute,
                 int& second) {
  day = f.day;
  month = f.month;
  year = f.year;
  hour = f.hour;
  minute = f.minute;
  second = f.second;
}

// timegm and mktime answer -1 both for failure and for the second before
// 1970; errno tells them apart.
bool ToUTCSeconds(Fields& f, time_t& out) {
  tm t = ToTm(f);
  // errno is cleared first so that an old error value cannot make the valid -1 answer, one second
  // before 1970, look like a failure.
  errno = 0;
  time_t seconds = timegm(&t);
  if (seconds == static_cast<time_t>(-1) && errno != 0)
    return false;
  // timegm normalises t in place, so reading it back gives the carried fields: day 32 of month 1
  // comes back as day 1 of month 2. On failure f stays untouched.
  f = FromTm(t);
  out = seconds;
  return true;
}

// mktime reads the fields as local time. Only the seconds it returns are used; its normalised copy
// of the fields is dropped.
bool LocalToUTCSeconds(const Fields& f, time_t& out) {
  tm t = ToTm(f);
  errno = 0;
  time_t seconds = mktime(&t);
  if (seconds == static_cast<time_t>(-1) && errno != 0)
    return false;
  out = seconds;
  return true;
}

bool UTCFields(time_t seconds, Fields& out) {
  tm t{};
  if (gmtime_r(&seconds, &t) == nullptr)
    return false;
  out = FromTm(t);
  return true;
}

// The offset of the local zone at that moment, daylight-saving time included.
void OffsetAt(time_t seconds, int& sign, int& hours, int& minutes) {
  // These +00:00 defaults stay when localtime_r fails.
  sign = 1;
  hours = 0;
  minutes = 0;
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr)
    return;
  // tm_gmtoff is in seconds east of UTC. For example, -19800 gives sign -1, magnitude 19800, hours
  // 19800/3600 = 5 and minutes (19800 - 18000)/60 = 30. Any leftover seconds below a minute are
  // dropped.
  long offset = local.tm_gmtoff;
  sign = offset >= 0 ? 1 : -1;
  long magnitude = offset >= 0 ? offset : -offset;
  hours = static_cast<int>(magnitude / 3600);
  minutes = static_cast<int>((magnitude - hours * 3600L) / 60);
}

}  // namespace

long long GDateTime::Now() {
  // An installed test clock takes precedence over time().
  if (Clock clock = gTestClock.load(std::memory_order_relaxed))
    return clock();
  time_t now = time(nullptr);
  return now == static_cast<time_t>(-1) ? -1 : static_cast<long long>(now);
}

void GDateTime::SetClockForTesting(Clock clock) {
  gTestClock.store(clock, std::memory_order_relaxed);
}

// If either step fails, the member defaults stay. The UTC fields and the offset both come from the
// same reading of now, so they describe one moment.
GDateTime::GDateTime() {
  long long now = Now();
  if (now == -1)
    return;
  Fields f{};
  if (!UTCFields(static_cast<time_t>(now), f))
    return;
  StoreFields(f, day_, month_, year_, hour_, minute_, second_);
  OffsetAt(static_cast<time_t>(now), offsetSign_, offsetHours_, offsetMinutes_);
}

void GDateTime::Set(int day, int month, int year, int hour, int minute, int second, bool isUTC) {
  Fields f{day, month, year, hour, minute, second};
  // Local fields go through mktime and gmtime_r to become UTC fields. If either call fails, f
  // keeps the fields as given and they are stored as UTC.
  if (!isUTC) {
    time_t seconds = 0;
    Fields utc{};
    if (LocalToUTCSeconds(f, seconds) && UTCFields(seconds, utc))
      f = utc;
  }
  time_t ignored = 0;
  ToUTCSeconds(f, ignored);  // normalises f in place when it can
  StoreFields(f, day_, month_, year_, hour_, minute_, second_);
}

void GetLocalUTCOffset(int& sign, int& hours, int& minutes) {
  sign = 1;
  hours = 0;
  minutes = 0;
  long long now = GDateTime::Now();
  if (now == -1)
    return;
  OffsetAt(static_cast<time_t>(now), sign, hours, minutes);
}

int ConvertUTCToLocal(int& day,
                      int& month,
                      int& year,
                      int& hour,
                      int& minute,
                      int& second,
                      int sign,
                      int hours,
                      int minutes) {
  Fields f{day, month, year, hour, minute, second};
  time_t seconds = 0;
  if (!ToUTCSeconds(f, seconds))
    return -1;
  // The offset is applied in whole seconds. For example, sign -1, hours 5 and minutes 30 subtract
  // 19800 seconds, and gmtime_r then carries the result over the calendar.
  seconds += static_cast<time_t>(sign) * (static_cast<time_t>(hours) * 3600 + minutes * 60);
  Fields local{};
  if (!UTCFields(seconds, local))
    return 0;
  StoreFields(local, day, month, year, hour, minute, second);
  return 0;
}
