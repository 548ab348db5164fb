// Cost of the process-table questions the watchdog asks at each check: one
// IsProcessRunning and one GetProcessIDsByName over the live table.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <benchmark/benchmark.h>

#include "BenchFramework.h"
#include "GArray.h"
#include "GEncoding.h"
#include "GPlatformEncoding.h"
#include "GProcessInfo.h"
#include "GString.h"

namespace {

void BM_IsProcessRunning(benchmark::State& state) {
  StartFrameworkForBenchmarks();
  PMacXProcessInfo info;
  int pid = getpid();
  for (auto _ : state)
    benchmark::DoNotOptimize(info.IsProcessRunning(pid));
}
BENCHMARK(BM_IsProcessRunning);

// Arg 0: a name no process has; arg 1: this program's own 17-byte name,
// which the kernel cuts, so its executable is read to confirm the match.
void BM_GetProcessIDsByName(benchmark::State& state) {
  StartFrameworkForBenchmarks();
  PMacXProcessInfo info;
  GString name(state.range(0) == 0 ? "FullNorvik_Service" : "ProcessTableBench");
  GArray<int> pids;
  GBuffer table;
  PMacXProcessInfo::ReadProcessTable(table, false);
  state.counters["processes"] =
      static_cast<double>(table.GetLength()) / sizeof(PMacXProcessInfo::ProcessRecord);
  for (auto _ : state) {
    info.GetProcessIDsByName(name, pids, false);
    benchmark::DoNotOptimize(pids.GetCount());
  }
}
BENCHMARK(BM_GetProcessIDsByName)->Arg(0)->Arg(1);

// Baseline: the bare system calls of one pass over every <pid>/stat file.
void BM_BareProcStatScan(benchmark::State& state) {
  char buffer[4096];
  for (auto _ : state) {
    DIR* folder = opendir("/proc");
    int count = 0;
    while (dirent* entry = readdir(folder)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
        continue;
      char path[300];
      snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
      int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0)
        continue;
      count += read(fd, buffer, sizeof buffer) > 0;
      close(fd);
    }
    closedir(folder);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_BareProcStatScan);

}  // namespace

BENCHMARK_MAIN();
