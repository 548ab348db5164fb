// GDateTime's comparison, copying and text forms.
#include "GDateTime.h"

#include <cstdio>

#include "GBuffer.h"

GDateTime& GDateTime::operator=(const GDateTime& other) {
  Set(other.day_, other.month_, other.year_, other.hour_, other.minute_, other.second_, true);
  offsetSign_ = other.offsetSign_;
  offsetHours_ = other.offsetHours_;
  offsetMinutes_ = other.offsetMinutes_;
  return *this;
}

int GDateTime::Compare(const GDateTime& a, const GDateTime& b) {
  const int left[] = {a.year_, a.month_, a.day_, a.hour_, a.minute_, a.second_};
  const int right[] = {b.year_, b.month_, b.day_, b.hour_, b.minute_, b.second_};
  for (int i = 0; i < 6; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

void GDateTime::GetPDFDateString(GBuffer& out) const {
  int day = day_, month = month_, year = year_, hour = hour_, minute = minute_, second = second_;
  ConvertUTCToLocal(day, month, year, hour, minute, second, offsetSign_, offsetHours_,
                    offsetMinutes_);
  char text[128];
  int length;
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
