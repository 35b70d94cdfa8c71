// One keystroke in the spreadsheet editor holding a text near the 4 MiB limit: the edit reaches
// the model and the view is brought back in step, as in the running sheet.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include "model/app_model.h"
#include "platform/fake_platform.h"
#include "platform/qt_platform.h"
#include "temp_dir.h"
#include "ui/mapping_text_editor.h"
#include "ui/spreadsheet_editor.h"

using namespace velotrim;

namespace {

QString largeMapping() {
  QString text;
  for (int row = 0; text.size() < 4'000'000; ++row)
    text += QStringLiteral("Original project file number %1 with a long name.pdf\tfinal-%1.pdf\n").arg(row);
  return text;
}

void BM_KeystrokeInLargeText(benchmark::State& state) {
  testing::TempDir dir;
  platform::FakePlatform fakes;
  fakes.paths->temporary = Url::file(dir.mkdir("tmp"), true);
  auto defaults = std::make_shared<platform::QtUserDefaults>(QString::fromStdString(dir.path("defaults.ini")));
  auto model = std::make_unique<AppModel>(dir.folderUrl("journal"), defaults, fakes.platform());
  SpreadsheetEditor editor(*model);
  editor.show();
  model->updateMappingText(largeMapping());
  MappingTextEditor* text = editor.textEditor();
  text->setFocus();
  text->moveCursor(QTextCursor::End);
  QCoreApplication::processEvents();
  for (auto _ : state) {
    QTest::keyClick(text, Qt::Key_A);
    QTest::keyClick(text, Qt::Key_Backspace);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeystrokeInLargeText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
