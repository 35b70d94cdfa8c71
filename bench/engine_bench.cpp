// The engine with 5,000 files in one folder, against the floor of what any crash-safe rename of
// that batch must do: two renames per file, each followed by a sync of the folder, and two
// journal writes with their syncs. execute and the floor run alternately, round by round, on
// the same disk; the ratio counters are execute's time over the floor's in each round.
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "journal/engine_steps.h"
#include "side_by_side.h"
#include "temp_dir.h"
#include "velotrim/rename_engine.h"

namespace velotrim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFiles = 5000;

// Syncs cost nothing on tmpfs: measure on the real disk, beside the binary if /tmp is tmpfs.
void useRealDisk() {
  struct statfs info {};
  if (::statfs("/tmp", &info) == 0 && info.f_type == TMPFS_MAGIC) {
    // The replacement is the working directory at the first call that finds tmpfs; being static,
    // it stays the same for later benchmarks.
    static std::string here = std::filesystem::current_path().string();
    ::setenv("TMPDIR", here.c_str(), 1);
  }
}

// Pads to four digits, so 7 gives "0007". The highest index is 4999, so all the names in a batch
// have the same length.
std::string number(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", i);
  return text;
}

// A fresh folder of kFiles small files, with the intents to rename them. Each measured round
// builds its own, because a rename uses up the old names. temp must stay the first member: folder
// and journal are initialised from it.
struct Batch {
  testing::TempDir temp;
  std::string folder = temp.mkdir("Trip to the coast 2026");
  std::string journal = temp.path("journal");

  Batch() {
    for (int i = 0; i < kFiles; ++i) temp.write("Trip to the coast 2026/IMG_" + number(i) + ".JPG", "jpeg");
  }
  std::vector<RenameIntent> intents() const {
    std::vector<RenameIntent> result;
    result.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
      // IMG_0042.JPG becomes coast-0042.jpg, the same names that floorSeconds uses, so both sides
      // rename alike.
      result.push_back({FileRecord(Url::file(folder + "/IMG_" + number(i) + ".JPG")), "coast-" + number(i) + ".jpg"});
    }
    return result;
  }
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The unavoidable durable work of the same batch, without any check or bookkeeping.
double floorSeconds(size_t journalBytes) {
  Batch batch;
  const std::string journal(journalBytes, 'j');
  // This one descriptor serves as the base of the renames and as the target of fsync, which makes
  // the changed folder entries durable.
  int folder = ::open(batch.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  auto writeJournal = [&](const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A failed or short write stops the benchmark, since a floor that did less work would make
    // execute's ratio look worse than it is.
    if (::write(fd, journal.data(), journal.size()) != static_cast<ssize_t>(journal.size())) std::abort();
    ::fsync(fd);
    ::close(fd);
  };
  // The batch's files already exist when the clock starts, and it is read before the folder is
  // removed, so only journals, renames and syncs count.
  Clock::time_point start = Clock::now();
  writeJournal(batch.temp.path("floor-1"));
  // All files leave their old names in this pass before any takes its final name in the next,
  // which gives the two renames per file.
  for (int i = 0; i < kFiles; ++i) {
    const std::string from = "IMG_" + number(i) + ".JPG";
    const std::string to = ".staging-" + number(i);
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) != 0) std::abort();
    ::fsync(folder);
  }
  for (int i = 0; i < kFiles; ++i) {
    const std::string from = ".staging-" + number(i);
    const std::string to = "coast-" + number(i) + ".jpg";
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) != 0) std::abort();
    ::fsync(folder);
  }
  writeJournal(batch.temp.path("floor-2"));
  double seconds = secondsSince(start);
  ::close(folder);
  return seconds;
}

void BM_Execute5000AgainstFloor(benchmark::State& state) {
  useRealDisk();
  // Carries the journal's size from the execute side to the floor side. execute has to run first:
  // with the size still 0, the floor would write empty journals.
  size_t journalBytes = 0;
  bench::runSideBySide(
      state, "execute", "floor", {bench::Comparison::ratio, 1.3},
      [&] {
        Batch batch;
        RenameEngine engine(Url::file(batch.journal));
        std::vector<RenameIntent> intents = batch.intents();
        Clock::time_point start = Clock::now();
        engine.execute(intents);
        double seconds = secondsSince(start);
        // Read after the time is taken, so it does not count; file_size throws if execute left no
        // undo.json.
        journalBytes = std::filesystem::file_size(batch.journal + "/undo.json");
        return seconds;
      },
      [&] { return floorSeconds(journalBytes); });
}
BENCHMARK(BM_Execute5000AgainstFloor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Each iteration needs a newly executed batch to undo. Building and executing it stay outside the
// clock, as UseManualTime counts only what SetIterationTime reports.
void BM_Undo5000(benchmark::State& state) {
  useRealDisk();
  for (auto _ : state) {
    Batch batch;
    RenameEngine engine(Url::file(batch.journal));
    engine.execute(batch.intents());
    Clock::time_point start = Clock::now();
    engine.undo();
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(BM_Undo5000)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// A batch that stopped between its two passes: every file stands under its staging name.
void BM_Recover5000BetweenPasses(benchmark::State& state) {
  useRealDisk();
  for (auto _ : state) {
    Batch batch;
    RenameEngine engine(Url::file(batch.journal));
    detail::EngineSteps steps{engine.directory()};
    // The engine's own steps write the journal and make the first pass of moves; the second pass
    // is left out, so recover starts from that halfway state.
    RenameJournal journal = steps.prepare(batch.intents(), JournalPurpose::rename);
    for (const JournalEntry& entry : journal.entries) {
      detail::EngineSteps::move(entry.original, entry.staging, entry.identity, entry.parentIdentity);
    }
    Clock::time_point start = Clock::now();
    engine.recover();
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(BM_Recover5000BetweenPasses)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// A journal built in memory with no files behind it, for timing persist and read alone. Entry 42
// gets the staging name for index 42 and an identity with 1000042 and 42 in it, while all entries
// share one parent identity.
RenameJournal journalOf5000() {
  RenameJournal journal;
  journal.id = Uuid::random();
  const std::string folder = "/home/someone/Pictures/Trip to the coast 2026";
  for (int i = 0; i < kFiles; ++i) {
    journal.entries.push_back({folder + "/IMG_" + number(i) + ".JPG", folder + "/coast-" + number(i) + ".jpg",
                               folder + "/" + journal::stagingName(journal.id, static_cast<size_t>(i)),
                               {2049, static_cast<uint64_t>(1000000 + i), 1766000000, i}, {2049, 999, 1766000000, 1}});
  }
  return journal;
}

void BM_JournalPersist5000(benchmark::State& state) {
  useRealDisk();
  testing::TempDir temp;
  detail::EngineSteps steps{Url::file(temp.path())};
  const RenameJournal journal = journalOf5000();
  for (auto _ : state) steps.persist(journal, steps.journalFile("active.json"), detail::EngineSteps::Commit::replacing);
}
BENCHMARK(BM_JournalPersist5000)->Unit(benchmark::kMillisecond);

void BM_JournalRead5000(benchmark::State& state) {
  useRealDisk();
  testing::TempDir temp;
  detail::EngineSteps steps{Url::file(temp.path())};
  steps.persist(journalOf5000(), steps.journalFile("active.json"), detail::EngineSteps::Commit::first);
  for (auto _ : state) benchmark::DoNotOptimize(steps.read(steps.journalFile("active.json")));
}
BENCHMARK(BM_JournalRead5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velotrim
