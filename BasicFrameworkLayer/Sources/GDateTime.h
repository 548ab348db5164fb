// GDateTime: a moment as UTC calendar fields with the local offset from UTC
// that applied when it was taken.
#pragma once

class GBuffer;
class GString;

// A plain value, not shared between threads. The local time of the moment is
// the UTC fields plus sign * (hours * 3600 + minutes * 60) seconds. Nothing
// here throws on its own: conversions the C library refuses leave fields as
// they were.
class GDateTime {
 public:
  // The current moment with the local offset in force now; 1 January 1980,
  // 00:00:00 +00:00 when the clock cannot be read.
  GDateTime();
  GDateTime(const GDateTime& other) = default;
  // Takes the other's UTC fields (normalised again) and its offset.
  GDateTime& operator=(const GDateTime& other);

  // -1, 0 or 1 by year, month, day, hour, minute, second; offsets are ignored.
  static int Compare(const GDateTime& a, const GDateTime& b);

  // Stores the six fields, given as UTC or as local time, carrying
  // overflowing values over the calendar (32 January is 1 February). The
  // offset is not changed.
  void Set(int day, int month, int year, int hour, int minute, int second, bool isUTC);

  // The PDF date text of the local time: "D:YYYYMMDDHHmmSSZ" for offset
  // +00:00, else "D:YYYYMMDDHHmmSS+HH'mm'" (or -HH'mm').
  void GetPDFDateString(GBuffer& out) const;
  // The time (local unless utc) filled into format, or into the registered
  // template 2414 when format is empty: %1 seconds, %2 minutes, %3 hours.
  void GetTimeString(GString& out, bool utc, const GString& format) const;
  // The date (local unless utc) filled into format, or into the registered
  // template 2413 when format is empty: %1 day, %2 month name, %3 year.
  void GetDateString(GString& out, bool utc, const GString& format) const;

  int GetDay() const { return day_; }
  int GetMonth() const { return month_; }
  int GetYear() const { return year_; }
  int GetHour() const { return hour_; }
  int GetMinute() const { return minute_; }
  int GetSecond() const { return second_; }
  int GetOffsetSign() const { return offsetSign_; }
  int GetOffsetHours() const { return offsetHours_; }
  int GetOffsetMinutes() const { return offsetMinutes_; }

  // Seconds since 1970 read as "now" by the constructor and GetLocalUTCOffset
  // (null restores the system clock).
  using Clock = long long (*)();
  static void SetClockForTesting(Clock clock);
  // The current time in seconds since 1970, or -1 when it cannot be read.
  static long long Now();

 private:
  int day_ = 1;
  int month_ = 1;
  int year_ = 1980;
  int hour_ = 0;
  int minute_ = 0;
  int second_ = 0;
  int offsetSign_ = 1;
  int offsetHours_ = 0;
  int offsetMinutes_ = 0;
};

// The local offset from UTC in force now, as sign (+1 or -1), hours and
// minutes; +00:00 when the clock or the zone cannot be read.
void GetLocalUTCOffset(int& sign, int& hours, int& minutes);

// Shifts six UTC fields by the given offset, carrying over the calendar.
// Returns 0, or -1 with the fields unchanged when they cannot be converted.
int ConvertUTCToLocal(int& day,
                      int& month,
                      int& year,
                      int& hour,
                      int& minute,
                      int& second,
                      int sign,
                      int hours,
                      int minutes);

// Registers the month names and the date and time templates (2401-2414) for
// "enUS" in WinAnsiEncoding.
void RegisterDateTimeStrings();
