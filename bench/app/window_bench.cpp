// What the window adds to a preview of 5,000 files: a rule edit is published by the model and
// the first screen of the table is painted, compared with the same publish with no window, the
// two run alternately round by round, and with an empty batch. Every publish includes the
// model's 120 ms wait before it computes.
// Also: opening the conflicts list when all 5,000 rows conflict.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <chrono>

#include <memory>
#include <string>

#include "model/app_model.h"
#include "platform/fake_platform.h"
#include "shell/app_delegate.h"
#include "shell/main_window.h"
#include "side_by_side.h"
#include "temp_dir.h"
#include "ui/lumo.h"
#include "ui/preview_card.h"
#include "ui/preview_table.h"

namespace velotrim {
namespace {

struct Batch {
  testing::TempDir dir;
  platform::FakePlatform fakes;
  std::unique_ptr<AppModel> model;
  AppDelegate delegate;
  std::unique_ptr<MainWindow> window;

  Batch(int files, bool withWindow) {
    fakes.paths->applicationSupport = Url::file(dir.mkdir("support"), true);
    fakes.paths->temporary = Url::file(dir.mkdir("tmp"), true);
    auto defaults = std::make_shared<platform::FakeUserDefaults>();
    defaults->setBool(platform::hasSeenTutorialKey, true);
    model = std::make_unique<AppModel>(dir.folderUrl("journal"), defaults, fakes.platform());
    if (files > 0) {
      for (int i = 0; i < files; ++i) dir.write("photos/IMG_" + std::to_string(10000 + i) + ".jpg", "x");
      fakes.panels->answerOpen({dir.folderUrl("photos")});
      model->openFiles(true);
      waitIdle();
    }
    if (withWindow) {
      window = std::make_unique<MainWindow>(*model, delegate);
      window->resize(1000, 680);
      window->show();
      (void)QTest::qWaitForWindowExposed(window.get());
      QApplication::processEvents();
    }
  }

  void waitIdle() {
    while (model->busy() || model->previewing()) QTest::qWait(1);
  }

  // One rule edit, published, and (with a window) the table's first screen painted.
  void publish(int round) {
    RenameRules rules = model->rules();
    rules.prefix = round % 2 ? "a-" : "b-";
    model->setRules(rules);
    waitIdle();
    if (window) {
      auto* table = window->findChild<PreviewTable*>();
      table->viewport()->repaint();
      window->repaint();
    }
  }
};

void run(benchmark::State& state, int files, bool withWindow) {
  Batch batch(files, withWindow);
  int round = 0;
  for (auto _ : state) batch.publish(round++);
  state.counters["rows"] = double(batch.model->rows().size());
}

// Every one of 5,000 rows conflicts; opening the list of them and drawing its first screen.
void BM_OpenConflictList5000(benchmark::State& state) {
  Batch batch(5000, true);
  RenameRules rules;
  rules.baseName = "same";
  batch.model->setRules(rules);
  batch.waitIdle();
  auto* card = batch.window->findChild<PreviewCard*>();
  for (auto _ : state) {
    card->setShowConflicts(true);
    card->conflictsPopover()->repaint();
    QApplication::processEvents();
    state.PauseTiming();
    card->setShowConflicts(false);
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["conflicts"] = double(batch.model->conflicts());
}

void BM_PublishEmptyBatch(benchmark::State& state) { run(state, 0, true); }

// The window's publish and paint over the same publish without a window, in the same rounds.
void BM_Publish5000RowsAndPaintOverModelOnly(benchmark::State& state) {
  Batch withWindow(5000, true);
  Batch modelOnly(5000, false);
  int round = 0;
  auto timed = [&round](Batch& batch) {
    const auto start = std::chrono::steady_clock::now();
    batch.publish(round);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  bench::runSideBySide(
      state, "window", "model_only", {bench::Comparison::excess, 50},
      [&] {
        ++round;
        return timed(withWindow);
      },
      [&] { return timed(modelOnly); });
  state.counters["rows"] = double(withWindow.model->rows().size());
}

BENCHMARK(BM_PublishEmptyBatch)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Publish5000RowsAndPaintOverModelOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenConflictList5000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace velotrim

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  velotrim::Lumo::install(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
