// The spreadsheet editor holding a text near the 4 MiB limit, as in the running sheet: one
// keystroke in a text of many rows (the edit reaches the model and the view is brought back in
// step), and a text of one 4,000,000-byte line without a line break: the time until the open
// editor shows it (set by the model, or pasted into the editor) and one keystroke in it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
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

// One line of 4,000,000 bytes without a line break: the rows run together, with the spaces of their
// names ("words"), or as cells joined by commas with no space anywhere, so that the line offers no
// place to wrap between words ("unbroken").
enum class Line { words, unbroken };

QString singleLine(Line kind) {
  QString text = largeMapping();
  if (kind == Line::words) {
    text.replace(u'\n', u' ');
  } else {
    text.replace(u' ', u'_');
    text.replace(u'\t', u',');
    text.replace(u'\n', u',');
  }
  text.truncate(4'000'000);
  return text;
}

// A model and the open editor sheet, as the main window shows them.
struct OpenEditor {
  testing::TempDir dir;
  platform::FakePlatform fakes;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<SpreadsheetEditor> editor;

  OpenEditor() {
    fakes.paths->temporary = Url::file(dir.mkdir("tmp"), true);
    auto defaults =
        std::make_shared<platform::QtUserDefaults>(QString::fromStdString(dir.path("defaults.ini")));
    model = std::make_unique<AppModel>(dir.folderUrl("journal"), defaults, fakes.platform());
    editor = std::make_unique<SpreadsheetEditor>(*model);
    editor->show();
    QCoreApplication::processEvents();
  }

  MappingTextEditor* text() const { return editor->textEditor(); }

  // Paints what the editor shows now, as the window would on its next frame.
  void paint() const {
    text()->viewport()->repaint();
    QCoreApplication::processEvents();
  }
};

void BM_KeystrokeInLargeText(benchmark::State& state) {
  OpenEditor open;
  open.model->updateMappingText(largeMapping());
  MappingTextEditor* text = open.text();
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

// From the model's new text to the editor's first painted screen of it.
void BM_ShowSingleLongLine(benchmark::State& state, Line kind) {
  OpenEditor open;
  const QString line = singleLine(kind);
  for (auto _ : state) {
    state.PauseTiming();
    open.model->updateMappingText(QString());
    open.paint();
    state.ResumeTiming();
    open.model->updateMappingText(line);
    open.paint();
  }
}
BENCHMARK_CAPTURE(BM_ShowSingleLongLine, words, Line::words)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ShowSingleLongLine, unbroken, Line::unbroken)->Unit(benchmark::kMillisecond)->Iterations(3);

// The long line pasted from the clipboard into the open, empty editor, until its first screen is
// painted.
void BM_PasteSingleLongLine(benchmark::State& state, Line kind) {
  OpenEditor open;
  QApplication::clipboard()->setText(singleLine(kind));
  MappingTextEditor* text = open.text();
  text->setFocus();
  for (auto _ : state) {
    state.PauseTiming();
    open.model->updateMappingText(QString());
    open.paint();
    state.ResumeTiming();
    text->paste();
    open.paint();
  }
  if (open.model->mappingText().size() != 4'000'000)
    state.SkipWithError("the model did not receive the paste");
}
BENCHMARK_CAPTURE(BM_PasteSingleLongLine, words, Line::words)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_PasteSingleLongLine, unbroken, Line::unbroken)->Unit(benchmark::kMillisecond)->Iterations(3);

// One key typed in the middle of the long line and painted; each iteration types one key, alternately
// a letter and the Backspace that takes it out again.
void BM_KeystrokeInSingleLongLine(benchmark::State& state, Line kind) {
  OpenEditor open;
  open.model->updateMappingText(singleLine(kind));
  MappingTextEditor* text = open.text();
  text->setFocus();
  QTextCursor cursor = text->textCursor();
  cursor.setPosition(text->document()->characterCount() / 2);
  text->setTextCursor(cursor);
  text->ensureCursorVisible();
  open.paint();
  bool typed = false;
  for (auto _ : state) {
    QTest::keyClick(text, typed ? Qt::Key_Backspace : Qt::Key_A);
    typed = !typed;
    open.paint();
  }
  if (open.model->mappingText().size() != 4'000'000 + (typed ? 1 : 0))
    state.SkipWithError("the model did not receive the edits");
}
BENCHMARK_CAPTURE(BM_KeystrokeInSingleLongLine, words, Line::words)
    ->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_KeystrokeInSingleLongLine, unbroken, Line::unbroken)
    ->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
