// GDateTime's comparison, copying and text forms.
#include "GDateTime.h"

#include <cstdio>
#include <iterator>

#include "GBuffer.h"
#include "GString.h"
#include "GStringTable.h"

namespace {

// Month names have ids kMonthNameBase + month, so month 1 maps to 2401.
constexpr unsigned kMonthNameBase = 2400;
// Format fills %1, %2 and %3 from its arguments in order. GetDateString passes day, month name and
// year, so day 5 of month 3 reads "March 5, " followed by the year.
constexpr unsigned kDateTemplate = 2413;
// GetTimeString passes second, minute and hour, so %3:%2:%1 puts the hour first: hour 9, minute 7
// and second 3 give "09:07:03".
constexpr unsigned kTimeTemplate = 2414;

const GStringTableEntry kDateTimeStrings[] = {
    {2401, "January"},   {2402, "February"}, {2403, "March"},    {2404, "April"},
    {2405, "May"},       {2406, "June"},     {2407, "July"},     {2408, "August"},
    {2409, "September"}, {2410, "October"},  {2411, "November"}, {2412, "December"},
    {2413, "%2 %1, %3"}, {2414, "%3:%2:%1"},
};

// A time field as two digits ("%02u" cut to two characters).
GString TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(value));
  // A longer number is cut to its first two digits, so 123 gives "12", while 7 gives "07".
  text[2] = '\0';
  return GString(text);
}

}  // namespace

GDateTime& GDateTime::operator=(const GDateTime& other) {
  // Set receives only the six date and time fields; the offset is copied after it.
  Set(other.day_, other.month_, other.year_, other.hour_, other.minute_, other.second_, true);
  offsetSign_ = other.offsetSign_;
  offsetHours_ = other.offsetHours_;
  offsetMinutes_ = other.offsetMinutes_;
  return *this;
}

int GDateTime::Compare(const GDateTime& a, const GDateTime& b) {
  // Fields run from most to least significant, so the first difference decides the result; the
  // offset is not compared.
  const int left[] = {a.year_, a.month_, a.day_, a.hour_, a.minute_, a.second_};
  const int right[] = {b.year_, b.month_, b.day_, b.hour_, b.minute_, b.second_};
  for (int i = 0; i < 6; ++i) {
    if (left[i] != right[i])
      return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

void GDateTime::GetPDFDateString(GBuffer& out) const {
  int day = day_, month = month_, year = year_, hour = hour_, minute = minute_, second = second_;
  // The conversion works on local copies, leaving the stored fields unchanged.
  ConvertUTCToLocal(day, month, year, hour, minute, second, offsetSign_, offsetHours_,
                    offsetMinutes_);
  char text[128];
  int length;
  // A zero offset gives the Z form. Otherwise the sign and offset follow as HH'mm'; sign -1 with 5
  // hours and 30 minutes gives -05'30'.
  if (offsetHours_ == 0 && offsetMinutes_ == 0) {
    length = std::snprintf(text, sizeof text, "D:%04u%02u%02u%02u%02u%02uZ", unsigned(year),
                           unsigned(month), unsigned(day), unsigned(hour), unsigned(minute),
                           unsigned(second));
  } else {
    length = std::snprintf(text, sizeof text, "D:%04u%02u%02u%02u%02u%02u%c%02u'%02u'",
                           unsigned(year), unsigned(month), unsigned(day), unsigned(hour),
                           unsigned(minute), unsigned(second), offsetSign_ < 0 ? '-' : '+',
                           unsigned(offsetHours_), unsigned(offsetMinutes_));
  }
  out.Assign(text, length);
}

void GDateTime::GetTimeString(GString& out, bool utc, const GString& format) const {
  int day = day_, month = month_, year = year_, hour = hour_, minute = minute_, second = second_;
  // With utc set, the stored fields are used as they are; otherwise they are first shifted by the
  // offset.
  if (!utc) {
    ConvertUTCToLocal(day, month, year, hour, minute, second, offsetSign_, offsetHours_,
                      offsetMinutes_);
  }
  out = format.IsEmpty() ? GStringTable::GetString(kTimeTemplate) : format;
  out.Format(TwoDigits(second), TwoDigits(minute), TwoDigits(hour));
}

void GDateTime::GetDateString(GString& out, bool utc, const GString& format) const {
  int day = day_, month = month_, year = year_, hour = hour_, minute = minute_, second = second_;
  if (!utc) {
    ConvertUTCToLocal(day, month, year, hour, minute, second, offsetSign_, offsetHours_,
                      offsetMinutes_);
  }
  // A month outside 1..12 gives an empty name rather than an id outside the table.
  const GString monthName =
      month >= 1 && month <= 12 ? GStringTable::GetString(kMonthNameBase + month) : GString::Empty;
  out = format.IsEmpty() ? GStringTable::GetString(kDateTemplate) : format;
  out.Format(GString(day), monthName, GString(year));
}

void RegisterDateTimeStrings() {
  // Registers the month names and both templates under the "enUS" key, so the lookups above can
  // find them.
  GStringTable::RegisterTable(GBuffer("enUS"), "WinAnsiEncoding", kDateTimeStrings,
                              static_cast<int>(std::size(kDateTimeStrings)), false);
}
