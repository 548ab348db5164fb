/*
 * Tests GDateTime. It checks capture of the current moment with the local UTC offset,
 * normalisation of UTC fields, conversion of local fields to UTC, shifting by an offset,
 * comparison, and output as a PDF date and through templates from the string tables.
 * FakeClockScope swaps in a fixed epoch time through SetClockForTesting for one scope. Zone sets
 * the process time zone, either by its tz database name or, when no zone file is readable, by an
 * equivalent POSIX rule. Tests that build date strings first register the string tables once.
 */
#include "GDateTime.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GString.h"
#include "GStringTable.h"
#include "TestEnvironment.h"

namespace {

// Seconds since the Unix epoch that FakeClock returns; the scope sets this value before it
// installs the clock.
long long gFakeNow = 0;
long long FakeClock() {
  return gFakeNow;
}

// Makes GDateTime read gFakeNow as the current time for a scope.
class FakeClockScope {
 public:
  // The value is stored before the hook is installed, so the first read already sees it; the
  // destructor passes nullptr to remove the fake clock.
  explicit FakeClockScope(long long now) {
    gFakeNow = now;
    GDateTime::SetClockForTesting(&FakeClock);
  }
  ~FakeClockScope() { GDateTime::SetClockForTesting(nullptr); }
};

struct Expected {
  int day, month, year, hour, minute, second;
};

void ExpectFields(const GDateTime& t, const Expected& e) {
  EXPECT_EQ(t.GetDay(), e.day);
  EXPECT_EQ(t.GetMonth(), e.month);
  EXPECT_EQ(t.GetYear(), e.year);
  EXPECT_EQ(t.GetHour(), e.hour);
  EXPECT_EQ(t.GetMinute(), e.minute);
  EXPECT_EQ(t.GetSecond(), e.second);
}

void ExpectOffset(const GDateTime& t, int sign, int hours, int minutes) {
  EXPECT_EQ(t.GetOffsetSign(), sign);
  EXPECT_EQ(t.GetOffsetHours(), hours);
  EXPECT_EQ(t.GetOffsetMinutes(), minutes);
}

// The zone by its tz database name, or its POSIX rule when tzdata is absent.
class Zone {
 public:
  explicit Zone(const char* name) : zone_(Pick(name)) {}

 private:
  // The name itself is used when /usr/share/zoneinfo holds a readable file for it, otherwise the
  // rule for one of the three zones listed. Any other name is passed through unchanged. In POSIX
  // rules the sign is reversed, so CET-1 means UTC+1 and IST-5:30 means UTC+5:30; M3.5.0 is the
  // last Sunday of March.
  static const char* Pick(const char* name) {
    struct Rule {
      const char* name;
      const char* rule;
    };
    static const Rule rules[] = {
        {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"},
        {"America/New_York", "EST5EDT,M3.2.0,M11.1.0"},
        {"Asia/Kolkata", "IST-5:30"},
    };
    if (access(("/usr/share/zoneinfo/" + std::string(name)).c_str(), R_OK) == 0)
      return name;
    for (const Rule& r : rules) {
      if (std::string(r.name) == name)
        return r.rule;
    }
    return name;
  }

  // Holds the zone for as long as this Zone object exists.
  test::ScopedTimeZone zone_;
};

// The string tables with the date and time texts, once per process.
void EnsureDateTimeStrings() {
  // A function-local static is initialised only once, so InitDefaultTables and
  // RegisterDateTimeStrings run once per process however many tests call this.
  static const bool ready = [] {
    GStringTable::InitDefaultTables();
    RegisterDateTimeStrings();
    return true;
  }();
  (void)ready;
}

// The text's ASCII bytes as a std::string, for comparison with literals.
std::string Ascii(const GString& text) {
  GBuffer bytes;
  text.GetBytes(bytes, GASCIIEncoding::Get());
  return std::string(bytes.GetData(), bytes.GetLength());
}

constexpr long long kSummer2021Noon = 1625140800;  // 2021-07-01 12:00:00 UTC
constexpr long long kWinter2021Noon = 1610712000;  // 2021-01-15 12:00:00 UTC

}  // namespace

TEST(GDateTimeTest, TakesTheCurrentMomentWithTheOffsetInForce) {
  struct Case {
    const char* zone;
    long long now;
    int sign, hours, minutes;
  };
  // An offset is a sign plus a magnitude, so New York in summer is -1, 4, 0, that is UTC-4.
  // Kolkata has no daylight saving, so only summer is checked there.
  const Case cases[] = {
      {"UTC", kSummer2021Noon, 1, 0, 0},
      {"Europe/Berlin", kSummer2021Noon, 1, 2, 0},
      {"Europe/Berlin", kWinter2021Noon, 1, 1, 0},
      {"America/New_York", kSummer2021Noon, -1, 4, 0},
      {"America/New_York", kWinter2021Noon, -1, 5, 0},
      {"Asia/Kolkata", kSummer2021Noon, 1, 5, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.now);
    Zone zone(c.zone);
    FakeClockScope clock(c.now);
    GDateTime now;
    // The fields read back are UTC, so both moments are noon in every zone.
    ExpectFields(now, c.now == kSummer2021Noon ? Expected{1, 7, 2021, 12, 0, 0}
                                               : Expected{15, 1, 2021, 12, 0, 0});
    ExpectOffset(now, c.sign, c.hours, c.minutes);
    int sign = 0, hours = 0, minutes = 0;
    GetLocalUTCOffset(sign, hours, minutes);
    EXPECT_EQ(sign, c.sign);
    EXPECT_EQ(hours, c.hours);
    EXPECT_EQ(minutes, c.minutes);
  }
}

TEST(GDateTimeTest, KeepsThe1980PresetsWhenTheClockFails) {
  // With the clock returning -1, the object keeps 1 January 1980, 00:00:00, with an offset of
  // +00:00.
  FakeClockScope clock(-1);
  GDateTime now;
  ExpectFields(now, {1, 1, 1980, 0, 0, 0});
  ExpectOffset(now, 1, 0, 0);
}

TEST(GDateTimeTest, NormalisesUTCFieldsOverTheCalendar) {
  struct Case {
    Expected in;
    Expected out;
  };
  // Set with utc true carries overflow into the next field. Second 60 at 23:59 on 31 December 2010
  // becomes 00:00:00 on 1 January 2011. 29 February 2011 becomes 1 March, while 2012, a leap year,
  // keeps it. Day 0 of January means 31 December of the year before.
  const Case cases[] = {
      {{31, 12, 2010, 23, 59, 60}, {1, 1, 2011, 0, 0, 0}},
      {{32, 1, 2011, 10, 0, 0}, {1, 2, 2011, 10, 0, 0}},
      {{5, 3, 2011, 9, 60, 0}, {5, 3, 2011, 10, 0, 0}},
      {{29, 2, 2011, 0, 0, 0}, {1, 3, 2011, 0, 0, 0}},
      {{29, 2, 2012, 0, 0, 0}, {29, 2, 2012, 0, 0, 0}},
      {{0, 1, 2011, 0, 0, 0}, {31, 12, 2010, 0, 0, 0}},
  };
  GDateTime t;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.day << "." << c.in.month << "." << c.in.year);
    t.Set(c.in.day, c.in.month, c.in.year, c.in.hour, c.in.minute, c.in.second, true);
    ExpectFields(t, c.out);
  }
}

TEST(GDateTimeTest, KeepsUTCMomentsInsideALocalDaylightSavingGap) {
  // 2021-03-28 02:00-03:00 does not exist as Berlin local time; as UTC it does.
  Zone zone("Europe/Berlin");
  FakeClockScope clock(kSummer2021Noon);
  GDateTime t;
  // Set with utc true leaves the fields as UTC, so 02:30 stays valid. The copy and the constructed
  // object also keep the offset captured from the summer clock, which is +02:00.
  t.Set(28, 3, 2021, 2, 30, 0, true);
  ExpectFields(t, {28, 3, 2021, 2, 30, 0});

  GDateTime copy;
  copy = t;
  ExpectFields(copy, {28, 3, 2021, 2, 30, 0});
  ExpectOffset(copy, 1, 2, 0);
  GDateTime constructed(t);
  ExpectFields(constructed, {28, 3, 2021, 2, 30, 0});
}

TEST(GDateTimeTest, ReadsLocalFieldsInTheZoneInForceThen) {
  Zone zone("Europe/Berlin");
  GDateTime t;
  t.Set(1, 7, 2021, 14, 0, 0, false);  // summer time: +02:00
  ExpectFields(t, {1, 7, 2021, 12, 0, 0});
  t.Set(15, 1, 2021, 0, 30, 0, false);  // winter time: +01:00, previous day in UTC
  ExpectFields(t, {14, 1, 2021, 23, 30, 0});
  // Clocks in Berlin go back at 03:00 summer time to 02:00 winter time, so 03:00 local here is
  // +01:00 and 02:00 UTC.
  t.Set(31, 10, 2021, 3, 0, 0, false);  // just after the switch back
  ExpectFields(t, {31, 10, 2021, 2, 0, 0});
}

TEST(GDateTimeTest, ShiftsUTCFieldsByAnOffset) {
  struct Case {
    Expected in;
    int sign, hours, minutes;
    Expected out;
  };
  // The offset, sign times hours and minutes, is added and carried across days and years. 20:45 on
  // 31 December 2010 plus 5:30 gives 02:15 on 1 January 2011. 03:00 minus 5:00 gives 22:00 the day
  // before. Each call returns 0.
  const Case cases[] = {
      {{5, 3, 2011, 9, 7, 5}, 1, 0, 0, {5, 3, 2011, 9, 7, 5}},
      {{5, 3, 2011, 3, 0, 0}, -1, 5, 0, {4, 3, 2011, 22, 0, 0}},
      {{31, 12, 2010, 20, 45, 0}, 1, 5, 30, {1, 1, 2011, 2, 15, 0}},
      {{28, 3, 2021, 2, 30, 0}, 1, 2, 0, {28, 3, 2021, 4, 30, 0}},
  };
  Zone zone("Europe/Berlin");  // must not influence the shift
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sign * c.hours << ":" << c.minutes);
    Expected f = c.in;
    EXPECT_EQ(ConvertUTCToLocal(f.day, f.month, f.year, f.hour, f.minute, f.second, c.sign, c.hours,
                                c.minutes),
              0);
    GDateTime t;
    t.Set(f.day, f.month, f.year, f.hour, f.minute, f.second, true);
    ExpectFields(t, c.out);
  }
}

TEST(GDateTimeTest, ComparesFromYearDownToSecondIgnoringOffsets) {
  GDateTime base;
  base.Set(5, 3, 2011, 9, 7, 5, true);
  struct Case {
    Expected other;
    int expected;
  };
  // Compare checks year, month, day, hour, minute and then second, and returns -1, 0 or 1. It
  // gives -1 when base is earlier, so swapping the arguments negates the result. 6 February 2011
  // sorts before base even though its day, 6, is larger than 5, because months are compared first.
  const Case cases[] = {
      {{5, 3, 2011, 9, 7, 5}, 0},  {{5, 3, 2011, 9, 7, 6}, -1},     {{5, 3, 2011, 9, 6, 59}, 1},
      {{1, 1, 2012, 0, 0, 0}, -1}, {{31, 12, 2010, 23, 59, 59}, 1}, {{6, 2, 2011, 0, 0, 0}, 1},
      {{4, 4, 2011, 0, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    GDateTime other;
    other.Set(c.other.day, c.other.month, c.other.year, c.other.hour, c.other.minute,
              c.other.second, true);
    EXPECT_EQ(GDateTime::Compare(base, other), c.expected);
    EXPECT_EQ(GDateTime::Compare(other, base), -c.expected);
  }

  // Both objects capture the same fake instant under different zones. Their offsets differ but
  // their UTC fields match, so they compare equal.
  FakeClockScope clock(kSummer2021Noon);
  Zone eastZone("Asia/Kolkata");
  GDateTime east;
  Zone westZone("America/New_York");
  GDateTime west;
  EXPECT_NE(east.GetOffsetHours(), west.GetOffsetHours());
  EXPECT_EQ(GDateTime::Compare(east, west), 0);
}

TEST(GDateTimeTest, WritesThePDFDateOfTheLocalTime) {
  struct Case {
    const char* zone;
    const char* expected;
  };
  // The format is D: followed by local YYYYMMDDHHmmSS, then Z for a zero offset, or else a sign
  // and HH'mm'. 09:07:05 UTC is therefore 04:07:05-05'00' in New York.
  const Case cases[] = {
      {"UTC", "D:20110305090705Z"},
      {"America/New_York", "D:20110305040705-05'00'"},
      {"Asia/Kolkata", "D:20110305143705+05'30'"},
      {"Europe/Berlin", "D:20110305100705+01'00'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    Zone zone(c.zone);
    FakeClockScope clock(1299316025);  // 2011-03-05 09:07:05 UTC
    GDateTime t;
    GBuffer text;
    t.GetPDFDateString(text);
    EXPECT_EQ(std::string(text.GetData(), text.GetLength()), c.expected);
  }
}

TEST(GDateTimeTest, WritesDatesAndTimesWithTheRegisteredTemplates) {
  EnsureDateTimeStrings();
  struct Case {
    const char* zone;
    long long now;
    bool utc;
    const char* dateFormat;
    const char* timeFormat;
    const char* date;
    const char* time;
  };
  constexpr long long kMarch5 = 1299316025;       // 2011-03-05 09:07:05 UTC
  constexpr long long kMarch5Early = 1299290400;  // 2011-03-05 02:00:00 UTC
  // An empty template uses the registered default. In a date template, %1, %2 and %3 are the day,
  // the month name and the year; in a time template, they are the second, the minute and the hour.
  // A placeholder may repeat. With utc true the zone has no effect, while local output shifts the
  // moment: 02:00 UTC on 5 March is 21:00 on 4 March in New York.
  const Case cases[] = {
      {"UTC", kMarch5, false, "", "", "March 5, 2011", "09:07:05"},
      {"America/New_York", kMarch5, true, "", "", "March 5, 2011", "09:07:05"},
      {"America/New_York", kMarch5, false, "", "", "March 5, 2011", "04:07:05"},
      {"America/New_York", kMarch5Early, false, "", "", "March 4, 2011", "21:00:00"},
      {"Asia/Kolkata", kSummer2021Noon, false, "", "", "July 1, 2021", "17:30:00"},
      {"UTC", kMarch5, true, "%1/%2/%3", "%3h%2m%1s", "5/March/2011", "09h07m05s"},
      {"UTC", kWinter2021Noon, true, "%2 %2 %1", "%1", "January January 15", "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.now << " " << c.date);
    Zone zone(c.zone);
    FakeClockScope clock(c.now);
    GDateTime t;
    GString date, time;
    t.GetDateString(date, c.utc, GString(c.dateFormat));
    t.GetTimeString(time, c.utc, GString(c.timeFormat));
    EXPECT_EQ(Ascii(date), c.date);
    EXPECT_EQ(Ascii(time), c.time);
  }
}

TEST(GDateTimeTest, NamesEveryMonth) {
  EnsureDateTimeStrings();
  const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};
  GDateTime t;
  // The template "%2" alone yields the month name, checked for each month of 2020.
  for (int month = 1; month <= 12; ++month) {
    t.Set(1, month, 2020, 0, 0, 0, true);
    GString name;
    t.GetDateString(name, true, GString("%2"));
    EXPECT_EQ(Ascii(name), names[month - 1]);
  }
}
