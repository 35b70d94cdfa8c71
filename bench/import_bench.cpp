// File import of one folder of 5,000 files, measured against the system calls that no import
// of that folder can avoid: one listing, and for every file the walk from the root to its folder
// without following links, the status of the file and the status of the folder. Both run in the
// same iterations, so the reported ratio compares them under the same cache state.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "velotrim/file_import.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 5000;

const velotrim::testing::TempDir& folder() {
  static velotrim::testing::TempDir* dir = [] {
    auto* made = new velotrim::testing::TempDir();
    for (int i = 0; i < kFiles; ++i) made->write("files/Photo " + std::to_string(i) + ".jpg");
    return made;
  }();
  return *dir;
}

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 1;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool statNoFollow(int dirfd, const char* name, int flags = AT_SYMLINK_NOFOLLOW) {
  struct statx sx {};
  return ::statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
}

// The unavoidable system calls; returns the number of files examined.
int floorLoop(const std::string& path, const std::vector<std::string>& parts) {
  statNoFollow(AT_FDCWD, path.c_str());
  DIR* dir = ::opendir(path.c_str());
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  int examined = 0;
  for (const std::string& name : names) {
    int current = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; i < parts.size(); ++i) {
      const bool last = i + 1 == parts.size();
      const int flags = O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC | (last ? O_RDONLY : O_PATH);
      int next = ::openat(current, parts[i].c_str(), flags);
      ::close(current);
      current = next;
    }
    examined += statNoFollow(current, name.c_str()) && statNoFollow(current, "", AT_EMPTY_PATH);
    ::close(current);
  }
  return examined;
}

void BM_FileImportAgainstFloor(benchmark::State& state) {
  const std::string path = folder().path("files");
  const std::vector<std::string> parts = components(path);
  const velotrim::Url url = velotrim::Url::file(path, true);
  Clock::duration importTime{}, floorTime{};
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    velotrim::ImportResult result = velotrim::FileImport::collect({url}, {}, 5000);
    Clock::time_point imported = Clock::now();
    benchmark::DoNotOptimize(result);
    if (result.files.size() != kFiles) state.SkipWithError("import incomplete");

    state.PauseTiming();
    Clock::time_point floorStart = Clock::now();
    int examined = floorLoop(path, parts);
    Clock::time_point floorEnd = Clock::now();
    if (examined != kFiles) state.SkipWithError("floor loop incomplete");
    state.ResumeTiming();

    importTime += imported - start;
    floorTime += floorEnd - floorStart;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floorTime).count() / iterations;
  state.counters["import_ms"] = std::chrono::duration<double, std::milli>(importTime).count() / iterations;
  state.counters["ratio"] = std::chrono::duration<double>(importTime).count() /
                            std::chrono::duration<double>(floorTime).count();
}
BENCHMARK(BM_FileImportAgainstFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Re-importing the same folder into a full batch: every candidate is checked, none is added.
void BM_FileImportReimport(benchmark::State& state) {
  const velotrim::Url url = velotrim::Url::file(folder().path("files"), true);
  const std::vector<velotrim::FileRecord> existing = velotrim::FileImport::collect({url}, {}, 5000).files;
  for (auto _ : state) {
    velotrim::ImportResult result = velotrim::FileImport::collect({url}, existing, 5000);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_FileImportReimport)->Unit(benchmark::kMillisecond);

}  // namespace
