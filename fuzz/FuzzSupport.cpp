// The scratch folder and the check shared by the fuzz entry functions.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "FuzzEntries.h"

namespace fuzz {
namespace {

class Scratch {
 public:
  // Inside FNWFUZZ_ROOT when it is set (the runner removes it, also after
  // a crash ended the process), else in memory when the system offers it: a
  // target that rewrites a file for every input then costs no disk writes.
  Scratch() {
    std::error_code error;
    const char* root = getenv("FNWFUZZ_ROOT");
    const std::string parent =
        root != nullptr && *root != '\0' ? std::string(root)
        : std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK | X_OK) == 0
            ? std::string("/dev/shm")
            : std::filesystem::temp_directory_path().string();
    std::string pattern = parent + "/fnwfuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("fuzz: mkdtemp");
      abort();
    }
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& ScratchFolder() {
  static Scratch scratch;
  return scratch.Path();
}

void Check(bool condition, const char* message) {
  if (condition)
    return;
  std::fprintf(stderr, "fuzz check failed: %s\n", message);
  abort();
}

}  // namespace fuzz
