// The preview of a full batch against the least the disk makes it do: for every file one link-free
// walk to its folder and one status call, and one listing per folder. The ratio counters compare
// the two within the same run, interleaved, so that machine noise cancels out.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "velotrim/rename_preview.h"

namespace velotrim {
namespace {

using Clock = std::chrono::steady_clock;

// The folders are kept beside the intents because floorLoop lists each folder once but walks to it
// once per file.
struct Batch {
  std::vector<RenameIntent> intents;
  std::vector<std::string> folders;
};

// Files named like a camera's, proposed under names like a rule would make them; or, accented,
// names that take the full Unicode path of the collision keys.
Batch makeBatch(const testing::TempDir& dir, const std::string& name, int files, int folders, bool accented = false) {
  Batch batch;
  for (int f = 0; f < folders; ++f) batch.folders.push_back(dir.mkdir(name + "/folder-" + std::to_string(f)));
  for (int i = 0; i < files; ++i) {
    // Files are dealt out in turn: with 5,000 files and 50 folders, file 51 goes to folder-1 and
    // every folder ends up with 100.
    const std::string& folder = batch.folders[static_cast<size_t>(i % folders)];
    std::string path = folder + (accented ? "/Caf\xC3\xA9 " : "/IMG_") + std::to_string(10000 + i) + ".JPG";
    // O_EXCL makes an already existing name an error, so each intent stands for a file created
    // here. A batch with files missing would be useless, hence the abort.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    ::close(fd);
    // The running number keeps the proposed names distinct across the batch, so no two files of a
    // folder ask for the same name.
    batch.intents.push_back(
        {FileRecord(Url::file(path)), (accented ? "\xC3\x89t\xC3\xA9-" : "Trip-") + std::to_string(i + 1) + ".jpg"});
  }
  return batch;
}

// Members are initialised in the order they are declared, so dir must stay first: each makeBatch
// call writes into it. Each batch has its own subfolder, which keeps the files of one out of the
// listings of another.
struct Fixture {
  testing::TempDir dir;
  Batch oneFolder = makeBatch(dir, "one", 5000, 1);
  Batch fiftyFolders = makeBatch(dir, "fifty", 5000, 50);
  Batch half = makeBatch(dir, "half", 2500, 1);
  Batch accented = makeBatch(dir, "accented", 5000, 1, true);
};

// Made on first use; its folder is removed when the program ends.
Fixture& fixture() {
  static Fixture made;
  return made;
}

// Needs an absolute path with single slashes. The search starts at 1 to pass the leading slash, so
// "/a/b" gives "a" and "b"; a trailing slash adds nothing.
std::vector<std::string> components(const std::string& folder) {
  std::vector<std::string> out;
  for (size_t start = 1; start < folder.size();) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    out.push_back(folder.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Only the system calls that no preview can do without.
void floorLoop(const Batch& batch) {
  // Paths are split once per folder, before the file loop, to keep that work out of the per-file
  // cost.
  std::map<std::string, std::vector<std::string>> walks;
  for (const std::string& folder : batch.folders) walks[folder] = components(folder);
  for (const RenameIntent& intent : batch.intents) {
    const std::string folder = intent.source.url().deletingLastPathComponent().path();
    // The folder's text must match its entry in batch.folders exactly. For an unknown key the map
    // would insert an empty walk, and the status call below would look in the root.
    const std::vector<std::string>& walk = walks[folder];
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; i < walk.size(); ++i) {
      const bool last = i + 1 == walk.size();
      // Each component is opened relative to the descriptor before it, which is closed straight
      // afterwards, so at most two are open at a time. O_NOFOLLOW makes a symbolic link in the
      // path fail instead of being followed.
      int next = ::openat(fd, walk[i].c_str(),
                          O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC | (last ? O_RDONLY : O_PATH | O_DIRECTORY));
      ::close(fd);
      fd = next;
    }
    struct statx sx {};
    const std::string name = intent.source.name();
    ::statx(fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx);
    benchmark::DoNotOptimize(sx);
    ::close(fd);
  }
  for (const std::string& folder : batch.folders) {
    DIR* dir = ::opendir(folder.c_str());
    // Counting the names that do not start with a dot gives the listing a result to keep; "." and
    // ".." are left out by the same test.
    size_t entries = 0;
    while (dirent* entry = ::readdir(dir)) entries += entry->d_name[0] != '.';
    ::closedir(dir);
    benchmark::DoNotOptimize(entries);
  }
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Each round runs the floor and then the preview, and reports only the preview as the iteration's
// time. Benchmarks that call this must therefore be registered with UseManualTime.
void rowsAgainstFloor(benchmark::State& state, const Batch& batch) {
  double rowsTime = 0;
  double floorTime = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    floorLoop(batch);
    Clock::time_point middle = Clock::now();
    std::vector<PreviewRow> rows = RenamePreview::rows(batch.intents, false);
    Clock::time_point end = Clock::now();
    benchmark::DoNotOptimize(rows.data());
    // The check comes after the last clock reading, so it is not timed. The return is needed
    // because SkipWithError does not itself leave a range-based loop.
    if (std::any_of(rows.begin(), rows.end(), [](const PreviewRow& r) { return r.problem.has_value(); })) {
      state.SkipWithError("a row of the benchmark batch has a problem");
      return;
    }
    floorTime += seconds(middle - start);
    rowsTime += seconds(end - middle);
    state.SetIterationTime(seconds(end - middle));
  }
  state.counters["floor_ms"] = floorTime * 1000 / static_cast<double>(state.iterations());
  // Both totals cover the same iterations, so their quotient needs no division by the count.
  state.counters["rows_per_floor"] = rowsTime / floorTime;
}

void BM_RowsOneFolder(benchmark::State& state) { rowsAgainstFloor(state, fixture().oneFolder); }
void BM_RowsFiftyFolders(benchmark::State& state) { rowsAgainstFloor(state, fixture().fiftyFolders); }
void BM_RowsAccentedNames(benchmark::State& state) { rowsAgainstFloor(state, fixture().accented); }

void BM_RowsWindowsCheck(benchmark::State& state) {
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    std::vector<PreviewRow> rows = RenamePreview::rows(fixture().oneFolder.intents, true);
    state.SetIterationTime(seconds(Clock::now() - start));
    benchmark::DoNotOptimize(rows.data());
  }
}

// 5,000 files against 2,500 in one folder: the preview should grow linearly.
void BM_RowsGrowth(benchmark::State& state) {
  double smallTime = 0;
  double largeTime = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    // The temporary vector lives until the end of the statement, so its data pointer is valid
    // here, and freeing the rows counts towards the measured span.
    benchmark::DoNotOptimize(RenamePreview::rows(fixture().half.intents, false).data());
    Clock::time_point middle = Clock::now();
    benchmark::DoNotOptimize(RenamePreview::rows(fixture().oneFolder.intents, false).data());
    Clock::time_point end = Clock::now();
    smallTime += seconds(middle - start);
    largeTime += seconds(end - middle);
    state.SetIterationTime(seconds(end - middle));
  }
  // Near 2 means linear growth, near 4 quadratic. The reported iteration time covers the large
  // batch alone.
  state.counters["large_per_small"] = largeTime / smallTime;
}

void BM_Sorted(benchmark::State& state) {
  std::vector<FileRecord> records;
  for (const RenameIntent& intent : fixture().fiftyFolders.intents) records.push_back(intent.source);
  // The fixed seed gives the same starting order on each run with the same standard library, so
  // times stay comparable.
  std::shuffle(records.begin(), records.end(), std::mt19937(7));
  for (auto _ : state) {
    // The sort takes its input by move, so each iteration needs a fresh shuffled copy, made before
    // the clock starts.
    std::vector<FileRecord> copy = records;
    Clock::time_point start = Clock::now();
    std::vector<FileRecord> sorted = RenamePreview::sorted(std::move(copy));
    state.SetIterationTime(seconds(Clock::now() - start));
    benchmark::DoNotOptimize(sorted.data());
  }
}

BENCHMARK(BM_RowsOneFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RowsFiftyFolders)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RowsAccentedNames)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RowsWindowsCheck)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsGrowth)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Sorted)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velotrim
