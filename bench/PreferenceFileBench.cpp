// Loading and saving preference files: a large file of 10,000 keys, and the
// few keys of the watchdog's own files (with and without the disk).
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchFramework.h"
#include "GBuffer.h"
#include "GEncoding.h"
#include "GOutStream.h"
#include "GPathName.h"
#include "GPlatformEncoding.h"
#include "GPrefFileModule.h"
#include "GString.h"

namespace {

constexpr int kSections = 10;
constexpr int kKeysPerSection = 1000;

// A scratch folder for the files, removed at exit.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/prefbench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      abort();
    return pattern;
  }();
  return folder;
}

GPathName PathOf(const char* leaf) {
  return GPathName((Folder() + "/" + leaf).c_str());
}

void FillLarge(GPrefModule& prefs) {
  for (int s = 0; s < kSections; ++s) {
    const GBuffer section = GBuffer("Section") + GBuffer(s);
    for (int k = 0; k < kKeysPerSection; ++k) {
      prefs.SetValue(section, GBuffer("Key") + GBuffer(k),
                     GString("C:\\Some\\Value \"quoted\"\t") + GString(k));
    }
  }
}

// What the watchdog keeps in its settings file.
void FillFew(GPrefModule& prefs) {
  prefs.SetValue("ProcessMonitoring", "PingInterval", GString("30"));
  prefs.SetValue("ProcessMonitoring", "MaxNumberOfRestarts", GString("10"));
  prefs.SetValue("ProcessMonitoring", "ResetRestartCountPeriod", GString("60"));
  prefs.SetValue("ProcessMonitoring", "SoapTimeout", GString("30"));
  prefs.SetValue("StartupPreferences", "Server ExtraArguments", GString("-standalone"));
}

class NullOutStream : public GOutStream {
 public:
  int Write(const GBuffer& bytes) override {
    benchmark::DoNotOptimize(bytes.GetData());
    return bytes.GetLength();
  }
};

void BM_LoadLargeFile(benchmark::State& state) {
  {
    GPrefFileModule prefs(PathOf("Large.prefs"), GUnicodeEncoding::Get());
    FillLarge(prefs);
    prefs.Flush();
  }
  for (auto _ : state) {
    GPrefFileModule prefs(PathOf("Large.prefs"), GUnicodeEncoding::Get());
    benchmark::DoNotOptimize(prefs.GetSections().GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kSections * kKeysPerSection);
}
BENCHMARK(BM_LoadLargeFile)->Unit(benchmark::kMillisecond);

void BM_SaveLargeFile(benchmark::State& state) {
  GPrefFileModule prefs(PathOf("LargeSave.prefs"), GUnicodeEncoding::Get());
  FillLarge(prefs);
  for (auto _ : state) {
    prefs.SetDirty(true);
    prefs.Flush();
  }
  state.SetItemsProcessed(state.iterations() * kSections * kKeysPerSection);
}
BENCHMARK(BM_SaveLargeFile)->Unit(benchmark::kMillisecond);

// The whole save of the watchdog's settings: format, write, fsync, rename.
void BM_SaveFewKeys(benchmark::State& state) {
  GPrefFileModule prefs(PathOf("CustomSettings.prefs"), GUnicodeEncoding::Get());
  FillFew(prefs);
  for (auto _ : state) {
    prefs.SetDirty(true);
    prefs.Flush();
  }
}
BENCHMARK(BM_SaveFewKeys)->Unit(benchmark::kMicrosecond);

// The same file formatted in memory only: the save's cost apart from the disk.
void BM_FormatFewKeys(benchmark::State& state) {
  GPrefMemoryModule prefs;
  FillFew(prefs);
  NullOutStream out;
  for (auto _ : state)
    prefs.WriteToStream(out, GUnicodeEncoding::Get());
}
BENCHMARK(BM_FormatFewKeys)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  StartFrameworkForBenchmarks();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
  return 0;
}
