// Fixture for the tests of the process monitor and the watched process: a
// temporary install tree with the test engine, fresh preference files, the
// server's port in the Qt settings, the log file and a movable stopwatch
// clock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "EngineInstallTree.h"

namespace test {

class MonitorFixture : public ::testing::Test {
 protected:
  // "section/key" -> value, written to "CustomSettings.prefs" before the
  // preferences start.
  using Settings = std::map<std::string, std::string>;

  void SetUp() override;
  void TearDown() override;

  // The default settings (pings off, limit 10, period 60, time-out 2 s, the
  // engine told to serve `EnginePort()` and write its events) with the given
  // values replacing or adding to them; then (re)starts the preferences and
  // the log file.
  void StartPreferences(const Settings& changes = {});
  // Writes "Server PID" into "SessionInfo.dat" (before StartPreferences).
  void StoreProcessIDInFile(int processID);
  // The "Server PID" the session file holds now (0 when absent).
  int StoredProcessID() const;

  // The arguments that make the test engine record its events and (with
  // listen) serve EnginePort(); `more` follows them.
  std::string EngineArguments(const std::string& more = "", bool listen = true) const;
  int EnginePort() const { return enginePort_; }
  // The lines of the engine's event file.
  std::vector<std::string> EngineEvents() const;
  // Waits (bounded) until engines have begun to listen `listens` times.
  bool WaitUntilEngineListens(int listens = 1) const;

  // The lines of "log.txt".
  std::vector<std::string> LogLines() const;
  std::string PreferencesFolder() const;

  std::unique_ptr<EngineInstallTree> tree_;
  std::unique_ptr<ScopedStopwatchClock> clock_;

 private:
  std::string dataHome_;
  std::string oldDataHome_;
  std::string eventFile_;
  int enginePort_ = 0;
};

}  // namespace test
