// A measured task and its reference, run alternately in the same rounds (measured, reference,
// measured, reference, …), so that a busy machine slows both alike and each round gives one
// comparison. Reported as the minimum, median and maximum of both times and of the per-round
// comparison; the target applies to the median, which one disturbed round cannot move.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace velotrim::bench {

// Fewer rounds than this give no meaningful median.
constexpr int kMinimumRounds = 5;

struct Spread {
  double minimum = 0;
  double median = 0;
  double maximum = 0;
};

inline Spread spreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {values.front(), median, values.back()};
}

// How a round's measured time is held against its reference's, and the median's limit.
enum class Comparison {
  ratio,   // measured / reference
  excess,  // measured - reference, in milliseconds
};

struct Target {
  Comparison comparison;
  double limit;
};

// Runs one round per benchmark iteration: `measured` then `reference`, each building its own
// fixture and returning the seconds of the part it times. The iteration's time is the measured
// task's. Counters: <measuredName>_ms_, <referenceName>_ms_ and ratio_ or excess_ms_, each with
// min, median and max; the label says whether the median meets the target. A missed target is
// reported, not failed, like every other target of the benchmarks.
template <typename Measured, typename Reference>
void runSideBySide(benchmark::State& state, const std::string& measuredName, const std::string& referenceName,
                   Target target, Measured measured, Reference reference) {
  if (state.max_iterations < kMinimumRounds) {
    state.SkipWithError("a side-by-side benchmark needs at least five rounds");
    return;
  }
  std::vector<double> measuredMs;
  std::vector<double> referenceMs;
  std::vector<double> comparisons;
  for (auto _ : state) {
    const double measuredSeconds = measured();
    const double referenceSeconds = reference();
    state.SetIterationTime(measuredSeconds);
    measuredMs.push_back(1000 * measuredSeconds);
    referenceMs.push_back(1000 * referenceSeconds);
    comparisons.push_back(target.comparison == Comparison::ratio ? measuredSeconds / referenceSeconds
                                                                 : 1000 * (measuredSeconds - referenceSeconds));
  }

  auto report = [&state](const std::string& name, const std::vector<double>& values) {
    const Spread spread = spreadOf(values);
    state.counters[name + "_min"] = spread.minimum;
    state.counters[name + "_median"] = spread.median;
    state.counters[name + "_max"] = spread.maximum;
    return spread;
  };
  report(measuredName + "_ms", measuredMs);
  report(referenceName + "_ms", referenceMs);
  const bool isRatio = target.comparison == Comparison::ratio;
  const Spread spread = report(isRatio ? "ratio" : "excess_ms", comparisons);

  char label[128];
  std::snprintf(label, sizeof label, isRatio ? "%zu rounds; median ratio %.2fx, target %.2fx: %s"
                                             : "%zu rounds; median excess %.1f ms, target %.1f ms: %s",
                comparisons.size(), spread.median, target.limit, spread.median <= target.limit ? "met" : "MISSED");
  state.SetLabel(label);
}

}  // namespace velotrim::bench
