// The app model's preview pipeline on a batch of 5,000 files: from a rule change to the
// published rows, not counting the 120 ms wait, against RenamePreview::rows alone on the same
// batch, the two run alternately round by round; and the longest stall of the main thread
// meanwhile, seen by a 1 ms heartbeat timer.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "model/app_model.h"
#include "platform/fake_platform.h"
#include "side_by_side.h"
#include "temp_dir.h"
#include "velotrim/rename_preview.h"

using namespace velotrim;

namespace {

constexpr int kFiles = 5'000;
constexpr double kWaitSeconds = 0.120;

struct Workspace {
  testing::TempDir dir;
  platform::FakePlatform fakes;
  std::unique_ptr<AppModel> model;

  Workspace() {
    for (int i = 0; i < kFiles; ++i) dir.write("batch/Photo " + std::to_string(i) + " FINAL.jpg", "x");
    fakes.paths->temporary = dir.folderUrl();
    model = std::make_unique<AppModel>(dir.folderUrl("journal"), std::make_shared<platform::FakeUserDefaults>(),
                                       fakes.platform());
    fakes.panels->answerOpen({dir.folderUrl("batch")});
    model->openFiles(true);
    waitUntil(*model, [this] { return !model->busy() && !model->previewing(); });
  }

  // Serves events, sleeping in the event loop between them, until the condition holds after a
  // change of the model.
  template <typename Condition>
  static void waitUntil(AppModel& model, Condition done) {
    if (done()) return;
    QEventLoop loop;
    QObject::connect(&model, &AppModel::stateChanged, &loop, [&] {
      if (done()) loop.quit();
    });
    loop.exec();
  }
};

// Made on first use, removed before the application object goes.
std::unique_ptr<Workspace> sharedWorkspace;
Workspace& workspace() {
  if (!sharedWorkspace) sharedWorkspace = std::make_unique<Workspace>();
  return *sharedWorkspace;
}

RenameRules rulesFor(int64_t iteration) {
  RenameRules rules;
  rules.prefix = "Trip " + std::to_string(iteration % 7) + " ";
  rules.nameCase = NameCase::lower;
  rules.separator = NameSeparator::hyphen;
  rules.sequence = true;
  return rules;
}

// The core's checks alone, on intents already formed by the same rules.
std::vector<RenameIntent> intentsFor(const AppModel& model, const RenameRules& rules) {
  std::vector<RenameIntent> intents;
  intents.reserve(model.files().size());
  for (size_t i = 0; i < model.files().size(); ++i) {
    const FileRecord& file = model.files()[i];
    intents.push_back({file, rules.filename(file.name(), static_cast<int64_t>(i))});
  }
  return intents;
}

void BM_ModelPreviewPipelineAgainstRows(benchmark::State& state) {
  Workspace& w = workspace();
  AppModel& model = *w.model;
  int64_t iteration = 0;
  double longestStallMs = 0;
  bench::runSideBySide(
      state, "pipeline", "rows", {bench::Comparison::ratio, 1.2},
      [&] {
        QElapsedTimer heartbeat;
        double stallMs = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
          stallMs = std::max(stallMs, static_cast<double>(heartbeat.nsecsElapsed()) / 1e6);
          heartbeat.restart();
        });

        const auto start = std::chrono::steady_clock::now();
        heartbeat.start();
        ticker.start();
        model.setRules(rulesFor(++iteration));
        Workspace::waitUntil(model, [&] { return !model.previewing(); });
        const auto end = std::chrono::steady_clock::now();
        ticker.stop();
        stallMs = std::max(stallMs, static_cast<double>(heartbeat.nsecsElapsed()) / 1e6);
        longestStallMs = std::max(longestStallMs, stallMs);
        benchmark::DoNotOptimize(model.rows().data());
        return std::max(std::chrono::duration<double>(end - start).count() - kWaitSeconds, 0.0);
      },
      [&] {
        const std::vector<RenameIntent> intents = intentsFor(model, rulesFor(iteration));
        const auto start = std::chrono::steady_clock::now();
        auto rows = RenamePreview::rows(intents, false);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(rows.data());
        return std::chrono::duration<double>(end - start).count();
      });
  if (model.rows().size() != static_cast<size_t>(kFiles)) state.SkipWithError("the preview lost rows");
  state.counters["longest_main_thread_stall_ms"] = longestStallMs;
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_ModelPreviewPipelineAgainstRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Forming the 5,000 new names from the rules, the other half of the computation.
void BM_RulesFilenames(benchmark::State& state) {
  Workspace& w = workspace();
  const RenameRules rules = rulesFor(1);
  for (auto _ : state) {
    for (size_t i = 0; i < w.model->files().size(); ++i) {
      auto name = rules.filename(w.model->files()[i].name(), static_cast<int64_t>(i));
      benchmark::DoNotOptimize(name.data());
    }
  }
}
BENCHMARK(BM_RulesFilenames)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sharedWorkspace.reset();
  return 0;
}
