/*
 * Measures two steps of naming a full batch: computing each proposed name from the rules, and
 * counting how many differ from the current ones. Both work on one shared list of 5,000 made-up
 * names, built on first use, and touch no files. Each benchmark only chooses a set of rules and
 * passes it to nameBatch or countChanged, which hold the timed loops and report names per second.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "velotrim/rename_rules.h"
#include "velotrim/types.h"

namespace velotrim {
namespace {

// A full batch of the names cameras, exports and people produce, some outside ASCII.
const std::vector<std::string>& batchNames() {
  static const std::vector<std::string> names = [] {
    // Each pattern must take exactly one int, since all go through the same snprintf call. The
    // index picks them in turn: 7 % 5 is 2, which gives the accented menu name with the number 7.
    const char* shapes[] = {"IMG_%04d.JPG", "Summer Trip_final-copy %d.PNG", "Caf\xC3\xA9 men\xC3\xBC %d.pdf",
                            "scan %d.tar.gz", "Brand direction FINAL v%d.pdf"};
    std::vector<std::string> made;
    made.reserve(5000);
    char buffer[128];
    for (int i = 0; i < 5000; ++i) {
      std::snprintf(buffer, sizeof buffer, shapes[i % 5], i);
      made.emplace_back(buffer);
    }
    return made;
  }();
  return names;
}

// The index in the batch is passed along with each name, so rules that number files produce a
// different result for each one.
void nameBatch(benchmark::State& state, const RenameRules& rules) {
  const std::vector<std::string>& names = batchNames();
  for (auto _ : state) {
    for (size_t i = 0; i < names.size(); ++i) {
      benchmark::DoNotOptimize(rules.filename(names[i], static_cast<int64_t>(i)));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void BM_FilenameDefaultRules(benchmark::State& state) { nameBatch(state, RenameRules{}); }
// Recipes are picked by position, so reordering the built-in list would change what this benchmark
// and the others using an index measure.
void BM_FilenameClientHandoff(benchmark::State& state) { nameBatch(state, Recipe::builtIn()[0].rules); }
void BM_FilenameWebFriendly(benchmark::State& state) { nameBatch(state, Recipe::builtIn()[2].rules); }
void BM_FilenameTitleFindSequence(benchmark::State& state) {
  nameBatch(state, RenameRules{.find = "final", .replacement = "FINAL", .prefix = "2024 ",
                               .nameCase = NameCase::title, .separator = NameSeparator::space, .sequence = true});
}

// The preview counts its changed rows by comparing each current name with its proposed one.
void countChanged(benchmark::State& state, const RenameRules& rules) {
  const std::vector<std::string>& names = batchNames();
  std::vector<std::string> proposed;
  proposed.reserve(names.size());
  // Proposed names are computed before the timed loop, which leaves only the comparisons to be
  // measured.
  for (size_t i = 0; i < names.size(); ++i) proposed.push_back(rules.filename(names[i], static_cast<int64_t>(i)));
  for (auto _ : state) {
    int changed = 0;
    // Names count as unchanged when canonicallyEqual accepts them, so the total is decided by that
    // function and not by a plain byte comparison.
    for (size_t i = 0; i < names.size(); ++i) changed += canonicallyEqual(names[i], proposed[i]) ? 0 : 1;
    benchmark::DoNotOptimize(changed);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void BM_CountChangedDefaultRules(benchmark::State& state) { countChanged(state, RenameRules{}); }
void BM_CountChangedClientHandoff(benchmark::State& state) { countChanged(state, Recipe::builtIn()[0].rules); }

BENCHMARK(BM_CountChangedDefaultRules)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountChangedClientHandoff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilenameDefaultRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilenameClientHandoff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilenameWebFriendly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilenameTitleFindSequence)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velotrim
