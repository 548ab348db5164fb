// Replays the seed corpus and every kept fuzzing finding of each fuzz
// target through the target's entry function.
#include "FuzzEntries.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One fuzz target: its folder name under both the corpus and the regressions directory, and the
// entry function that each file's bytes are passed to.
struct Target {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
};

// Lets gtest print a parameter by its name in failure messages instead of as raw bytes.
void PrintTo(const Target& target, std::ostream* out) {
  *out << target.name;
}

const Target kTargets[] = {
    {"SoapRequest", FuzzSoapRequest}, {"SoapSplit", FuzzSoapSplit},
    {"DictReader", FuzzDictReader},   {"CustomizationReader", FuzzCustomizationReader},
    {"CommandLine", FuzzCommandLine}, {"Encodings", FuzzEncodings},
};

// The regular files directly in folder, sorted by path so that the replay order does not depend on
// directory order; a missing folder gives an empty list.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file())
        files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzEntriesTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzEntriesTest, ReplaysTheSeedsAndTheKeptFindings) {
  const Target& target = GetParam();
  const auto seeds = FilesIn(std::filesystem::path(FUZZ_CORPUS_DIR) / target.name);
  const auto findings = FilesIn(std::filesystem::path(FUZZ_REGRESSIONS_DIR) / target.name);
  // Seeds are required for each target, while its list of kept findings may be empty.
  ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << target.name;
  // Seeds first, then findings; each file is read whole in binary mode, and its bytes must make
  // the entry return 0.
  for (const auto* files : {&seeds, &findings}) {
    for (const std::filesystem::path& file : *files) {
      SCOPED_TRACE(file.string());
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
      EXPECT_EQ(target.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    }
  }
}

// Each case is named after its target, for example
// Targets/FuzzEntriesTest.ReplaysTheSeedsAndTheKeptFindings/SoapRequest, so target names must stay
// valid test-name characters.
INSTANTIATE_TEST_SUITE_P(Targets,
                         FuzzEntriesTest,
                         ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
