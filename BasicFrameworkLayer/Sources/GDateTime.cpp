// GDateTime's comparison, copying and text forms.
#include "GDateTime.h"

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
