// The main window's states: empty, the demo batch, conflicts, a recovery waiting, the
// save-recipe sheet, spreadsheet mode and the import details.

#include <QAbstractButton>
#include <QMainWindow>
#include <QTest>

#include "model/app_model.h"
#include "model_fixture.h"
#include "registry.h"
#include "ui/preview_card.h"
#include "ui/workspace_view.h"

namespace velotrim::screenshots {
namespace {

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
  stage.model(true);
  stage.window();
  stage.capture();
});

Registrar conflicts("conflicts", [](Stage& stage) {
  stage.window();
  addSamples(stage, kSamples);
  RenameRules rules;
  rules.baseName = "Holiday";
  stage.model().setRules(rules);
  stage.settle();
  auto* card = stage.window().findChild<PreviewCard*>();
  card->setShowConflicts(true);
  stage.capture();
});

Registrar recovery("recovery", [](Stage& stage) {
  stage.window();
  AppModelTesting::setHasRecovery(stage.model(), true);
  stage.capture();
});

Registrar saveRecipe("save-recipe", [](Stage& stage) {
  stage.window();
  stage.model().setRecipeName(QStringLiteral("Client deliverables"));
  stage.model().setShowSaveRecipe(true);
  stage.capture();
});

Registrar selection("selection", [](Stage& stage) {
  stage.window();
  addSamples(stage, kSamples);
  stage.model().apply(Recipe::builtIn()[1]);
  stage.settle();
  QSet<QString> picked;
  picked.insert(QString::fromStdString(stage.model().files()[1].id()));
  picked.insert(QString::fromStdString(stage.model().files()[2].id()));
  stage.model().setSelection(picked);
  stage.model().setCheckWindows(true);
  stage.capture();
});

Registrar importDetails("import-details", [](Stage& stage) {
  stage.window();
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
  stage.model().apply(Recipe::builtIn()[0]);
  stage.settle();
  stage.model().setShowConfirmation(true);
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
