// How every benchmark program runs: medians of several short repetitions
// (load from other work comes and goes, and a median of many samples rides it
// out best), the full table on stderr, the medians kept for the figure lines.
#pragma once

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace bench {

class MedianCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
        medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;  // microseconds
};

// benchmark::Initialize with the repetition settings put before the caller's
// own options, so a command line can still override them.
inline void InitializeForMedians(int argc, char** argv) {
  // Kept for the life of the program, as argv would be.
  static std::vector<char*> arguments;
  arguments.assign(argv, argv + argc);
  static std::string repetitions = "--benchmark_repetitions=9";
  static std::string minTime = "--benchmark_min_time=0.2";
  static std::string aggregates = "--benchmark_report_aggregates_only=true";
  arguments.insert(arguments.begin() + 1, {repetitions.data(), minTime.data(), aggregates.data()});
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
}

// Runs what is registered; the full table goes to stderr.
inline void RunForMedians(MedianCollector* collector) {
  collector->SetOutputStream(&std::cerr);
  collector->SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(collector);
}

}  // namespace bench
