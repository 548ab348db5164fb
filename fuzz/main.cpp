// The libFuzzer program of one target: FUZZ_ENTRY names its entry function.
// The process gets private HOME and XDG folders and the framework started.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "FuzzEntries.h"
#include "GFramework.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string root = fuzz::ScratchFolder();
  std::filesystem::create_directories(root + "/home/.local/share");
  std::filesystem::create_directories(root + "/home/.config");
  std::filesystem::create_directories(root + "/etc-xdg");
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root + "/etc-xdg").c_str(), 1);
  setenv("TZ", "UTC", 1);
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_ALL");
  fuzz::Check(InitFramework(), "the framework starts");
  // Stopped before the static objects go, so that what it owns is freed.
  atexit([] {
    try {
      ExitFramework();
    } catch (...) {
    }
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FUZZ_ENTRY(data, size);
}
