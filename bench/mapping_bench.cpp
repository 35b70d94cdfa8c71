// Spreadsheet parsing at the size limit, and matching a full batch against a full spreadsheet.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "velotrim/mapping.h"
#include "velotrim/rename_preview.h"

namespace {

using velotrim::MappingFormat;
using velotrim::MappingParser::parse;

constexpr size_t kFourMiB = velotrim::MappingParser::maximumBytes;
constexpr size_t kTwoMiB = kFourMiB / 2;
constexpr int kRows = 5'000;

// Builds a name of exactly length bytes, counting the accented letter as two. For index 4999 the
// fixed parts are 17 bytes of text and 4 of extension; with a length below 21 the unsigned
// subtraction would wrap and append would throw.
std::string cell(int index, size_t length) {
  // A number to keep names distinct, an accented letter for non-ASCII scalars, padding, an
  // extension.
  std::string text = "photo " + std::to_string(index) + " caf\xC3\xA9 ";
  text.append(length - text.size() - 4, 'x');
  return text + ".jpg";
}

// A header and 5,000 rows, as close to totalBytes as whole rows allow.
std::string manyRows(size_t totalBytes) {
  std::string text = "old_name,new_name\r\n";
  // Three bytes of each line go to the comma and the line break, and the new name gets any odd
  // byte. At 4 MiB, 4,194,304 less the 19-byte header, divided by 5,000, gives lines of 838 bytes
  // with names of 417 and 418.
  const size_t line = (totalBytes - text.size()) / kRows;
  const size_t oldLength = (line - 3) / 2;
  const size_t newLength = line - 3 - oldLength;
  text.reserve(totalBytes);
  for (int i = 0; i < kRows; ++i) text += cell(i, oldLength) + "," + cell(i, newLength) + "\r\n";
  return text;
}

// One entry whose first cell is a single quoted field filling the text, with embedded
// delimiters, doubled quotes and line breaks.
std::string oneLongCell(size_t totalBytes) {
  std::string text = "\"";
  const std::string tail = "\",b.jpg\n";
  const std::string chunk = "long, \"\"quoted\"\"\tcell\r\n";
  while (text.size() + chunk.size() + tail.size() <= totalBytes) text += chunk;
  // The loop stops with less than one chunk of room left, so for totals of at least 9 bytes this
  // difference cannot wrap, and the text ends at exactly totalBytes. At 4 MiB, 182,360 chunks of
  // 23 bytes leave 15 to fill.
  text.append(totalBytes - text.size() - tail.size(), 'x');
  return text + tail;
}

void parseText(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    velotrim::MappingDocument document = parse(text, MappingFormat::automatic);
    if (!document.diagnostics.empty()) state.SkipWithError(document.diagnostics.front().message.c_str());
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_ParseRows(benchmark::State& state) { parseText(state, manyRows(static_cast<size_t>(state.range(0)))); }
void BM_ParseLongQuotedCell(benchmark::State& state) {
  parseText(state, oneLongCell(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_ParseRows)->Arg(kTwoMiB)->Arg(kFourMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLongQuotedCell)->Arg(kTwoMiB)->Arg(kFourMiB)->Unit(benchmark::kMillisecond);

// Times two pieces of work alternately in one loop, so that both meet the same machine state,
// and reports the ratio of their total times.
template <typename A, typename B>
void ratio(benchmark::State& state, const char* name, A first, B second) {
  using Clock = std::chrono::steady_clock;
  Clock::duration firstTime{};
  Clock::duration secondTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    first();
    const auto middle = Clock::now();
    second();
    // The first sum is updated only after this clock reading, so no bookkeeping falls inside
    // either measured span.
    secondTime += Clock::now() - middle;
    firstTime += middle - start;
  }
  state.counters[name] = std::chrono::duration<double>(firstTime).count() /
                         std::chrono::duration<double>(secondTime).count();
}

// Both texts are built before the loop, so only parsing is timed. Linear growth gives a ratio near
// 2, quadratic growth one near 4. With manyRows the row count stays at 5,000 for both sizes, so it
// is the cells that grow.
void BM_ParseScaling(benchmark::State& state, std::string (*make)(size_t)) {
  const std::string large = make(kFourMiB);
  const std::string small = make(kTwoMiB);
  ratio(
      state, "ratio_4MiB_to_2MiB", [&] { benchmark::DoNotOptimize(parse(large, MappingFormat::automatic)); },
      [&] { benchmark::DoNotOptimize(parse(small, MappingFormat::automatic)); });
}
BENCHMARK_CAPTURE(BM_ParseScaling, rows, manyRows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseScaling, long_quoted_cell, oneLongCell)->Unit(benchmark::kMillisecond);

// 5,000 real files and a spreadsheet that maps each of them.
struct Batch {
  velotrim::testing::TempDir dir;
  std::vector<velotrim::FileRecord> files;
  velotrim::MappingDocument document;
  std::vector<velotrim::RenameIntent> intents;

  Batch() {
    char name[32];
    for (int i = 0; i < kRows; ++i) {
      std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
      files.emplace_back(velotrim::Url::file(dir.write(name)));
      std::snprintf(name, sizeof name, "holiday %04d.jpg", i);
      document.entries.push_back({i + 2, files.back().name(), name});
      intents.push_back({files.back(), name});
    }
  }
};

// Built on the first call and shared by three benchmarks, each of which calls it before its loop,
// so that creating 5,000 files is not timed.
Batch& batch() {
  static Batch instance;
  return instance;
}

// Reports the first row with a problem. Both callers run this scan inside their timed loops, so it
// is part of their reported time.
void checkClean(benchmark::State& state, const std::vector<velotrim::PreviewRow>& rows) {
  for (const velotrim::PreviewRow& row : rows) {
    if (row.problem) {
      state.SkipWithError(row.problem->c_str());
      return;
    }
  }
}

void BM_MappingPreviewCompute(benchmark::State& state) {
  Batch& b = batch();
  for (auto _ : state) {
    velotrim::MappingPreview preview = velotrim::MappingPreview::compute(b.files, b.document, true);
    checkClean(state, preview.rows);
    benchmark::DoNotOptimize(preview);
  }
}
void BM_RenamePreviewRows(benchmark::State& state) {
  Batch& b = batch();
  for (auto _ : state) {
    std::vector<velotrim::PreviewRow> rows = velotrim::RenamePreview::rows(b.intents, true);
    checkClean(state, rows);
    benchmark::DoNotOptimize(rows);
  }
}
// Both sides get the same files and new names, one as a document to match, the other as ready
// intents. A ratio of 1.2 would mean that the mapping takes 20 percent longer.
void BM_MappingPreviewVersusRenamePreview(benchmark::State& state) {
  Batch& b = batch();
  ratio(
      state, "ratio_mapping_to_rows",
      [&] { benchmark::DoNotOptimize(velotrim::MappingPreview::compute(b.files, b.document, true)); },
      [&] { benchmark::DoNotOptimize(velotrim::RenamePreview::rows(b.intents, true)); });
}
BENCHMARK(BM_MappingPreviewCompute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenamePreviewRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MappingPreviewVersusRenamePreview)->Unit(benchmark::kMillisecond);

}  // namespace
