// Hermetic environment of a test process: its own temporary root with HOME
// and the XDG folders inside it.
#pragma once

#include <string>
#include <vector>

namespace test {

// The per-process temporary folder (created before any test runs, removed at
// exit). HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CONFIG_DIRS point into it.
// A test process started by a test (a death test's child) has its folder
// inside its starter's, which removes it even when the child cannot.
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

// Sets and unsets environment variables; restores every one it touched, in
// reverse order, when destroyed. For the test's own thread: the environment
// is process-wide.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Sets (or, for null, unsets) one variable.
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const char* name, const std::string& value);
  void Unset(const char* name);

 private:
  struct Saved {
    std::string name;
    bool hadOld;
    std::string old;
  };
  void Save(const char* name);

  std::vector<Saved> saved_;
};

}  // namespace test
