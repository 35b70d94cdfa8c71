// The main window's states: empty, the demo batch, conflicts, a cut notice and a cut recipe title,
// a recovery waiting, the save-recipe sheet, spreadsheet mode and the import details.

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QTest>

#include "model/app_model.h"
#include "model_fixture.h"
#include "registry.h"
#include "ui/content_view.h"
#include "ui/preview_card.h"
#include "ui/workspace_view.h"

namespace velotrim::screenshots {
namespace {

// Drives the main window into one state at a time and captures it, each on a fresh stage. This
// helper supplies the batch: it writes the files, queues their folder as the panel's answer, opens
// it and settles, so the preview is complete when the state goes on. From there a state calls the
// model, sets a condition directly through AppModelTesting, or finds a widget and switches it.
// Captures settle again, so a state need not do so after its last change.
void addSamples(Stage& stage, const std::vector<std::string>& names) {
  for (const std::string& name : names) stage.folder().write("samples/" + name, "sample");
  stage.platform().panels->answerOpen({stage.folder().folderUrl("samples")});
  stage.model().openFiles(true);
  stage.settle();
}

const std::vector<std::string> kSamples{"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg", "notes.txt",
                                        "Quarterly report.pdf", "scan.tiff"};

Registrar empty("empty", [](Stage& stage) {
  stage.window();
  stage.capture();
});

Registrar demo("demo-batch", [](Stage& stage) {
  // Has to come before window(), which would otherwise create the model without demo mode.
  stage.model(true);
  stage.window();
  stage.capture();
});

Registrar conflicts("conflicts", [](Stage& stage) {
  stage.window();
  addSamples(stage, kSamples);
  RenameRules rules;
  // One base name for all six files makes the three .jpg names clash, while the .txt, .pdf and
  // .tiff names still differ by their extensions.
  rules.baseName = "Holiday";
  stage.model().setRules(rules);
  stage.settle();
  auto* card = stage.window().findChild<PreviewCard*>();
  card->setShowConflicts(true);
  stage.capture();
});

Registrar longNotice("notice-long", [](Stage& stage) {
  stage.window();
  addSamples(stage, kSamples);
  // The notice is plain text put straight into the model. The folders it names need not exist, and
  // it replaces the notice that adding the samples may have left.
  AppModelTesting::setNotice(
      stage.model(),
      QStringLiteral("6 files added. Skipped: /home/sam/Pictures/2024 Holiday in the mountains with the whole "
                     "family/Raw exports from the second camera, /home/sam/Pictures/2024 Holiday in the mountains "
                     "with the whole family/Edited, /home/sam/Pictures/2024 Holiday in the mountains with the whole "
                     "family/Shared album exports, and 14 more items that are not regular files."));
  stage.capture();
});

// A saved recipe whose name is too long for its row and for the inspector's header: both end in
// "…". In spreadsheet mode its section, "…" button included, is dimmed.
Registrar longRecipeTitle("recipe-title-long", [](Stage& stage) {
  stage.window();
  addSamples(stage, kSamples);
  stage.model().setShowSaveRecipe(true);
  stage.model().setRecipeName(QStringLiteral("Wedding weekend: portraits and ceremony"));
  stage.model().saveRecipe();
  stage.settle();
  stage.capture();
  stage.model().setMode(RenameMode::spreadsheet);
  stage.settle();
  stage.capture(QStringLiteral("spreadsheet"));
});

Registrar recovery("recovery", [](Stage& stage) {
  stage.window();
  // Sets just the flag: the state shows a waiting recovery without having interrupted a rename.
  AppModelTesting::setHasRecovery(stage.model(), true);
  stage.capture();
});

Registrar saveRecipe("save-recipe", [](Stage& stage) {
  stage.window();
  stage.model().setRecipeName(QStringLiteral("Client deliverables"));
  stage.model().setShowSaveRecipe(true);
  // The sheet is still open here, and the capture draws it over the window.
  stage.capture();
});

Registrar selection("selection", [](Stage& stage) {
  stage.window();
  addSamples(stage, kSamples);
  stage.model().apply(Recipe::builtIn()[1]);
  stage.settle();
  QSet<QString> picked;
  // The selection is keyed by file id, not by row number. Indexes 1 and 2 need at least three
  // files, which the samples provide.
  picked.insert(QString::fromStdString(stage.model().files()[1].id()));
  picked.insert(QString::fromStdString(stage.model().files()[2].id()));
  stage.model().setSelection(picked);
  stage.model().setCheckWindows(true);
  stage.capture();
});

Registrar importDetails("import-details", [](Stage& stage) {
  stage.window();
  // A hidden file and a subfolder beside one regular file give the import something to skip and
  // list in its details.
  stage.folder().write("mixed/.hidden", "x");
  stage.folder().mkdir("mixed/Photos");
  stage.folder().write("mixed/a.txt", "x");
  stage.platform().panels->answerOpen({stage.folder().folderUrl("mixed")});
  stage.model().openFiles(true);
  stage.settle();
  stage.window().findChild<WorkspaceView*>()->setShowSkipped(true);
  stage.capture();
});

Registrar confirmation("confirmation", [](Stage& stage) {
  stage.window();
  addSamples(stage, kSamples);
  // The recipe gives the batch new names, so that there is a rename to confirm.
  stage.model().apply(Recipe::builtIn()[0]);
  stage.settle();
  stage.model().setShowConfirmation(true);
  stage.capture();
});

Registrar dropTarget("drop-target", [](Stage& stage) {
  auto* content = stage.window().findChild<ContentView*>();
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(stage.folder().write("dropped.txt", "x")))});
  // The drag enters and is neither dropped nor moved out, so the target is still highlighted when
  // the capture runs. The event only points to the mime data, which therefore has to outlive the
  // call.
  QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(content, &enter);
  stage.capture();
});

Registrar errorAlert("error-alert", [](Stage& stage) {
  stage.window();
  stage.model().setError(QStringLiteral("Please choose the exact containing folder: /home/sam/Pictures. "
                                        "Your batch is unchanged."));
  stage.capture();
});

}  // namespace
}  // namespace velotrim::screenshots
