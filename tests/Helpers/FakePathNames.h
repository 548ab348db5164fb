// Stand-in paths for tests of messages and exception contexts: a FakePath is
// passed where a GPathName reference is expected, and the installed path
// operations read it back.
#pragma once

#include <string>

#include "GMessage.h"
#include "GString.h"

namespace test {

// The internal text and the platform form of a path, kept apart so that a
// test sees which one was used.
struct FakePath {
  std::string text;
  std::string platform;
};

inline const GPathName& AsPathName(const FakePath& path) {
  return reinterpret_cast<const GPathName&>(path);
}

// Installs path operations over FakePath for its lifetime.
class ScopedFakePathNameOps {
 public:
  ScopedFakePathNameOps() : previous_(GetPathNameOps()) { SetPathNameOps(&kOps); }
  ~ScopedFakePathNameOps() { SetPathNameOps(previous_); }
  ScopedFakePathNameOps(const ScopedFakePathNameOps&) = delete;
  ScopedFakePathNameOps& operator=(const ScopedFakePathNameOps&) = delete;

 private:
  static const FakePath& From(const GPathName& path) {
    return reinterpret_cast<const FakePath&>(path);
  }
  static GPathName* Copy(const GPathName& path) {
    return reinterpret_cast<GPathName*>(new FakePath(From(path)));
  }
  static void Delete(GPathName* path) { delete reinterpret_cast<FakePath*>(path); }
  static GString Text(const GPathName& path) { return GString(From(path).text.c_str()); }
  static GString Platform(const GPathName& path) { return GString(From(path).platform.c_str()); }

  static constexpr GPathNameOps kOps{&Copy, &Delete, &Text, &Platform};
  const GPathNameOps* previous_;
};

}  // namespace test
