// GNonCopyable: base for classes whose objects must not be copied.
#pragma once

class GNonCopyable {
 protected:
  GNonCopyable() = default;
  ~GNonCopyable() = default;

 public:
  GNonCopyable(const GNonCopyable&) = delete;
  GNonCopyable& operator=(const GNonCopyable&) = delete;
};
