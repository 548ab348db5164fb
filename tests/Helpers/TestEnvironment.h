// Hermetic environment of a test process: its own temporary root with HOME
// and the XDG folders inside it.
#pragma once

#include <string>

namespace test {

// The per-process temporary folder (created before any test runs, removed at
// exit). HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CONFIG_DIRS point into it.
const std::string& TempRoot();

// Creates a fresh, empty folder below TempRoot() and returns its path.
std::string MakeTempDir(const std::string& prefix = "t");

// Sets TZ for this process and calls tzset(); restores the previous value when
// the returned guard is destroyed.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::string old_;
  bool hadOld_;
};

}  // namespace test
