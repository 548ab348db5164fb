// gtest main that points HOME, the XDG folders, TZ and LANG at private values
// so that every test process is hermetic, and starts the framework services
// that every test needs once, before the first test.
#include "TestEnvironment.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "GFramework.h"

namespace test {
namespace {

// Hands a test process's root down to the test programs it starts anew
// (gtest's "threadsafe" death tests run the test program again).
constexpr const char* kParentRootVariable = "FNWTEST_ROOT";

std::string& RootStorage() {
  static std::string root;
  return root;
}

void SetEnv(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

}  // namespace

const std::string& TempRoot() {
  return RootStorage();
}

std::string MakeTempDir(const std::string& prefix) {
  std::string pattern = TempRoot() + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
  }
  return pattern;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) {
  if (value != nullptr) {
    Set(name, value);
  } else {
    Unset(name);
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->hadOld) {
      setenv(it->name.c_str(), it->old.c_str(), 1);
    } else {
      unsetenv(it->name.c_str());
    }
  }
}

void ScopedEnv::Save(const char* name) {
  const char* old = getenv(name);
  saved_.push_back(Saved{name, old != nullptr, old != nullptr ? old : ""});
}

void ScopedEnv::Set(const char* name, const std::string& value) {
  Save(name);
  setenv(name, value.c_str(), 1);
}

void ScopedEnv::Unset(const char* name) {
  Save(name);
  unsetenv(name);
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  const char* old = getenv("TZ");
  hadOld_ = old != nullptr;
  if (hadOld_)
    old_ = old;
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (hadOld_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// The framework, started once before the first test and stopped after the
// last, as the program's main does.
class FrameworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(InitFramework()); }
  void TearDown() override { ExitFramework(); }
};

}  // namespace test

int main(int argc, char** argv) {
  // A test process started by another one makes its root inside that one's
  // root: it may end by a signal or _exit, without removing anything, and
  // the outermost process removes all of it at its end.
  const char* parentRoot = getenv(test::kParentRootVariable);
  std::string pattern = parentRoot != nullptr && *parentRoot != '\0'
                            ? std::string(parentRoot)
                            : std::filesystem::temp_directory_path().string();
  pattern += "/fnwtest-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(("mkdtemp " + pattern).c_str());
    return 2;
  }
  std::error_code ec;
  pattern = std::filesystem::canonical(pattern, ec).string();
  test::RootStorage() = pattern;
  std::filesystem::create_directories(pattern + "/home/.local/share");
  std::filesystem::create_directories(pattern + "/home/.config");
  std::filesystem::create_directories(pattern + "/etc-xdg");
  test::SetEnv(test::kParentRootVariable, pattern);
  test::SetEnv("HOME", pattern + "/home");
  test::SetEnv("XDG_DATA_HOME", pattern + "/home/.local/share");
  test::SetEnv("XDG_CONFIG_HOME", pattern + "/home/.config");
  test::SetEnv("XDG_CONFIG_DIRS", pattern + "/etc-xdg");
  test::SetEnv("TZ", "UTC");
  test::SetEnv("LANG", "C.UTF-8");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANGUAGE");
  tzset();

  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new test::FrameworkEnvironment);
  int rc = RUN_ALL_TESTS();

  std::filesystem::remove_all(pattern, ec);
  return rc;
}
