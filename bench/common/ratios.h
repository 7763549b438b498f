// Runs the registered benchmarks with the usual console report, then prints chosen figures of single
// runs and ratios of one run's rate to another's, so a run reads at a glance: the comparison with
// the reference comes last.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace omk::bench {

struct Ratio {
  std::string label;
  std::string numerator;    // benchmark names, with or without the run settings
  std::string denominator;
  std::string counter;      // "bytes_per_second", "items_per_second" or "real_time" (per iteration)
  // Optional: the numerator's own counter (for two counters of one run), and a run whose value of
  // plusCounter (or counter) is added to the denominator's.
  std::string numeratorCounter = {};
  std::string plus = {};
  std::string plusCounter = {};
};

// One run's counter as it stands, printed before the ratios.
struct Figure {
  std::string label;
  std::string run;
  std::string counter;
};

class RateKeeper : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      // Known by the full name and by the name without the run's settings (min_time, real_time).
      const std::string shortName =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      for (const std::string &key : {run.benchmark_name(), shortName}) {
        auto &values = values_[key];
        for (const auto &[name, counter] : run.counters) values[name] = counter.value;
        values["real_time"] = run.GetAdjustedRealTime();
        values["cpu_time"] = run.GetAdjustedCPUTime();
      }
    }
  }
  // 0 when any run is missing.
  double ratio(const Ratio &r) const {
    const double a = value(r.numerator, r.numeratorCounter.empty() ? r.counter : r.numeratorCounter);
    const double b = value(r.denominator, r.counter);
    const double extra = r.plus.empty() ? 0 : value(r.plus, r.plusCounter.empty() ? r.counter : r.plusCounter);
    if (!r.plus.empty() && extra <= 0) return 0;
    return a > 0 && b > 0 ? a / (b + extra) : 0;
  }
  // 0 when the run or its counter is missing.
  double value(const std::string &run, const std::string &counter) const {
    const auto found = values_.find(run);
    if (found == values_.end()) return 0;
    const auto v = found->second.find(counter);
    return v == found->second.end() ? 0 : v->second;
  }

 private:
  std::map<std::string, std::map<std::string, double>> values_;
};

inline int runWithRatios(int argc, char **argv, const std::vector<Ratio> &ratios,
                         const std::vector<Figure> &figures = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateKeeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  benchmark::Shutdown();
  std::printf("\n");
  for (const Figure &f : figures) {
    const double value = keeper.value(f.run, f.counter);
    if (value > 0) std::printf("%-74s %.1f\n", f.label.c_str(), value);
    else std::printf("%-74s (not run)\n", f.label.c_str());
  }
  for (const Ratio &r : ratios) {
    const double value = keeper.ratio(r);
    if (value > 0) std::printf("ratio %-68s %.2f\n", r.label.c_str(), value);
    else std::printf("ratio %-68s (not run)\n", r.label.c_str());
  }
  return 0;
}

}  // namespace omk::bench
