// Console reporter that keeps each benchmark's time per iteration, so that a
// benchmark program can print the ratios of its variants after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (!run.error_occurred)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  // Time per iteration of the named benchmark (its median when repeated with
  // --benchmark_repetitions); 0 when it did not run.
  double Time(const std::string& name) const {
    auto it = times_.find(name + "_median");
    if (it == times_.end())
      it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

  // For each pattern whose "<pattern>/<ours>" and "<pattern>/<theirs>" both
  // ran, prints "ratio <pattern> <ours>/<theirsLabel>: <ratio>".
  void PrintRatios(std::initializer_list<const char*> patterns,
                   const char* ours,
                   const char* theirs,
                   const char* theirsLabel) const {
    for (const char* pattern : patterns) {
      const double mine = Time(std::string(pattern) + "/" + ours);
      const double other = Time(std::string(pattern) + "/" + theirs);
      if (mine <= 0 || other <= 0)
        continue;
      std::printf("ratio %s %s/%s: %.2f\n", pattern, ours, theirsLabel, mine / other);
    }
  }

 private:
  std::map<std::string, double> times_;
};
