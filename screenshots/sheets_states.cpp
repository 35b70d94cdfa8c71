// The spreadsheet inspector, the spreadsheet editor with a few issues, and each tutorial page.

#include <QAbstractButton>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "model/app_model.h"
#include "model_fixture.h"
#include "registry.h"
#include "ui/spreadsheet_editor.h"
#include "ui/spreadsheet_inspector.h"
#include "ui/tutorial_view.h"

namespace velotrim::screenshots {
namespace {

// Drives the main window into its spreadsheet and tutorial states and captures each one. Except
// for the empty editor, the spreadsheet states load four files through the scripted open panel and
// then set the mapping text, settling after both steps. The tutorial states move on by clicking
// buttons found by object name, so a capture depends on the clicks before it. This mapping fits
// the batch only in part: missing.pdf is not among the files, IMG_0003.jpg has no row, and the
// second row turns .jpg into .JPG.
const char* const kMapping =
    "old_name,new_name\n"
    "IMG_0001.jpg,north-001.jpg\n"
    "IMG_0002.jpg,north-002.JPG\n"
    "Quarterly report.pdf,Q3 report.pdf\n"
    "missing.pdf,found.pdf\n";

void spreadsheetBatch(Stage& stage) {
  for (const char* name : {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg", "Quarterly report.pdf"})
    stage.folder().write(std::string("samples/") + name, "sample");
  // The answer has to be queued before openFiles(), which takes it from the scripted panel.
  stage.platform().panels->answerOpen({stage.folder().folderUrl("samples")});
  stage.model().openFiles(true);
  stage.settle();
  stage.model().setMode(RenameMode::spreadsheet);
  stage.model().updateMappingText(QString::fromUtf8(kMapping));
  stage.settle();
}

// Does nothing when the button is missing, so a changed object name shows up as a wrong picture
// and not as an error.
void click(QWidget& owner, const char* name) {
  auto* button = owner.findChild<QAbstractButton*>(QString::fromLatin1(name));
  if (button) QTest::mouseClick(button, Qt::LeftButton);
}

// Creates the window first, because the view is looked up among its children, and processes events
// once so that it can open. Without the view qFatal ends the whole run, not just this state.
TutorialView& tutorial(Stage& stage) {
  stage.window();
  stage.model().presentTutorial();
  QCoreApplication::processEvents();
  auto* view = stage.window().findChild<TutorialView*>();
  if (!view) qFatal("the tutorial did not open");
  return *view;
}

Registrar inspector("spreadsheet-inspector", [](Stage& stage) {
  stage.window();
  spreadsheetBatch(stage);
  stage.capture();
  auto* panel = stage.window().findChild<SpreadsheetInspector*>();
  panel->setShowInstructions(true);
  stage.captureWidget(*panel, QStringLiteral("how-it-works"));
});

Registrar matched("spreadsheet-inspector-matched", [](Stage& stage) {
  stage.window();
  spreadsheetBatch(stage);
  // Replaces the partial mapping with one row for each of the four files, this time without a
  // header row.
  stage.model().updateMappingText(QStringLiteral(
      "IMG_0001.jpg,north-001.jpg\nIMG_0002.jpg,north-002.jpg\nIMG_0003.jpg,north-003.jpg\n"
      "Quarterly report.pdf,Q3 report.pdf"));
  stage.settle();
  stage.captureWidget(*stage.window().findChild<SpreadsheetInspector*>(), {});
});

Registrar editor("spreadsheet-editor", [](Stage& stage) {
  stage.window();
  spreadsheetBatch(stage);
  stage.model().editSpreadsheet();
  stage.settle();
  stage.capture();
});

Registrar editorEmpty("spreadsheet-editor-empty", [](Stage& stage) {
  stage.window();
  stage.model().editSpreadsheet();
  stage.settle();
  stage.capture();
});

Registrar welcome("tutorial-welcome", [](Stage& stage) {
  tutorial(stage);
  stage.capture();
});

Registrar preview("tutorial-preview", [](Stage& stage) {
  TutorialView& view = tutorial(stage);
  click(view, "actionButton");
  stage.capture();
  click(view, "methodSpreadsheetButton");
  stage.capture(QStringLiteral("spreadsheet"));
  click(view, "methodRulesButton");
  auto* name = view.findChild<QLineEdit*>(QStringLiteral("projectNameField"));
  // An empty project name brings up the problem. The long name that follows ends in one word
  // without spaces, which offers no place to wrap.
  name->clear();
  stage.capture(QStringLiteral("problem"));
  name->setText(QStringLiteral("North Studio quarterly brand refresh for the spring campaign "
                               "Northwindsouthwindeastwindwestwindstudioassets"));
  stage.capture(QStringLiteral("long"));
});

Registrar confirm("tutorial-confirm", [](Stage& stage) {
  TutorialView& view = tutorial(stage);
  // The first click leaves the welcome page and the second asks for the rename, which opens the
  // alert.
  click(view, "actionButton");
  click(view, "actionButton");
  QCoreApplication::processEvents();
  stage.capture();
  // The alert on its own as well: the window capture may stack it below the sheet.
  if (auto* alert = view.findChild<QMessageBox*>(QStringLiteral("sampleRenameAlert")))
    stage.captureWidget(*alert, QStringLiteral("alert"));
});

Registrar undo("tutorial-undo", [](Stage& stage) {
  TutorialView& view = tutorial(stage);
  click(view, "actionButton");
  click(view, "actionButton");
  QCoreApplication::processEvents();
  if (auto* alert = view.findChild<QMessageBox*>(QStringLiteral("sampleRenameAlert")))
    click(*alert, "alertRenameButton");
  QCoreApplication::processEvents();
  stage.capture();
  click(view, "actionButton");
  stage.capture(QStringLiteral("undone"));
  click(view, "actionButton");
  stage.capture(QStringLiteral("finish"));
});

}  // namespace
}  // namespace velotrim::screenshots
