// Runs the engine stand-in ("FullNorvik_Service", built from
// tests/Programs/FakeEngine) as a child process and reads its event file.
#pragma once

#include <string>
#include <vector>

#include "TestChildProcess.h"

namespace test {

// The built stand-in's path.
const char* FakeEnginePath();

class FakeEngineProcess {
 public:
  // Starts the engine with arguments and "--events" on a fresh file below
  // the test folder; when arguments hold "--port", waits (bounded) until it
  // listens. The child is killed and reaped when the object goes.
  explicit FakeEngineProcess(const std::vector<std::string>& arguments);

  // The port it listens on, 0 when it does not (yet).
  int Port() const { return port_; }
  ChildProcess& Process() { return process_; }
  const std::string& EventFile() const { return eventFile_; }

  // The event lines written so far.
  std::vector<std::string> Events() const;
  // Polls (at most about ten seconds) until the event line appears.
  bool WaitForEvent(const std::string& line) const;

 private:
  std::string eventFile_;
  ChildProcess process_;
  int port_ = 0;
};

}  // namespace test
