// Which states stop which action: every action against every flag, as one table.

#include <map>

#include "model_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

// Runs each action named in blockers() under each state in states and checks that it acts where
// the table permits and does nothing where it forbids. guards_data() expands the table into rows,
// and guards() builds a model in which the action could succeed, applies one state, calls the
// action and looks for the trace that action leaves. Setup comes before the state because several
// setup calls would themselves be refused once a flag is set. derivedPredicates() instead walks
// one model through conflicting, current and outdated previews and reads the predicates after each
// step.
class AppModelGuardsTest : public QObject {
  Q_OBJECT

 private slots:
  void guards_data();
  void guards();
  void derivedPredicates();
};

namespace {

// Each name except "idle" must have a matching branch in guards(). A name without one would behave
// like "idle", the row in which nothing is forced.
const QStringList states = {"idle",       "busy",        "authorizing",  "mapping-editor", "save-recipe",
                            "tutorial",   "recovery",    "no-recovery",  "no-undo",        "confirmation",
                            "error",      "previewing"};
// The blockers shared by most actions. Two of them, busy and authorizing, are running work and not
// open editors.
const QStringList editors = {"busy", "authorizing", "mapping-editor", "save-recipe", "tutorial"};

// The states in which each action must do nothing at all.
const std::map<QString, QStringList>& blockers() {
  // Each key must equal a string tested in guards(). An unmatched key would call nothing, and its
  // unblocked rows would then fail.
  static const std::map<QString, QStringList> table = {
      {"openFiles", editors},
      {"add", editors},
      {"drop", editors},
      {"removeSelected", editors},
      {"clear", editors},
      {"editSpreadsheet", editors},
      {"rename", editors + QStringList{"recovery", "previewing"}},
      {"undo", editors + QStringList{"recovery", "no-undo"}},
      {"recover", editors + QStringList{"no-recovery"}},
      {"exportDraft", editors + QStringList{"recovery", "previewing"}},
      {"presentTutorial", QStringList{"busy", "authorizing", "mapping-editor", "save-recipe", "recovery",
                                      "confirmation", "error"}},
      // The editor sheet's own actions run while it is open.
      {"updateMappingText", QStringList{"busy", "authorizing"}},
      {"pasteMapping", QStringList{"busy", "authorizing"}},
      {"openMappingFile", QStringList{"busy", "authorizing"}},
  };
  return table;
}

}  // namespace

void AppModelGuardsTest::guards_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("state");
  QTest::addColumn<bool>("effect");
  // 14 actions times 12 states, less the one pair skipped below, gives 167 rows.
  for (const auto& [action, blocked] : blockers()) {
    for (const QString& state : states) {
      // The effect of this action is read from showTutorial(), which the state has already made
      // true, so the row could not tell a refusal from a success.
      if (action == u"presentTutorial" && state == u"tutorial") continue;  // already shown
      // For example, "rename/previewing" expects no effect because the list for rename adds that
      // state, while "undo/previewing" expects one.
      QTest::newRow(qPrintable(action + u'/' + state)) << action << state << !blocked.contains(state);
    }
  }
}

void AppModelGuardsTest::guards() {
  QFETCH(QString, action);
  QFETCH(QString, state);
  QFETCH(bool, effect);

  ModelFixture f;
  f.dir.write("docs/a.txt");
  f.dir.write("docs/b.txt");
  auto modelOwner = f.make();
  AppModel& model = *modelOwner;
  VELOTRIM_ADD_FOLDER(f, model, f.dir.folderUrl("docs"));
  RenameRules rules;
  rules.prefix = "p-";
  model.setRules(rules);
  // removeSelected is judged by the file count, so one of the two files has to be selected for it
  // to have something to remove.
  model.setSelection({qs(f.dir.path("docs/a.txt"))});
  // This text differs from what updateMappingText and pasteMapping supply later, so either of them
  // shows as a change. It leaves the mode at rules, which the editSpreadsheet check relies on.
  model.updateMappingText(QStringLiteral("a.txt,z.txt"));
  VELOTRIM_WAIT_IDLE(model);
  // Proves the starting point: if rename does nothing later, the state is the reason and not an
  // unfinished or conflicting preview.
  QVERIFY(model.canRename());
  // What undo and recovery need in order to get past their guards.
  AppModelTesting::setUndoCount(model, action == u"undo" ? 1 : 0);
  // This must come before the states are applied, because "no-recovery" takes the flag away again,
  // as "no-undo" does with the count of 1.
  if (action == u"recover") AppModelTesting::setHasRecovery(model, true);
  f.fakes.pasteboard->contents = QStringLiteral("b.txt,y.txt");

  if (state == u"busy") AppModelTesting::setBusy(model, true);
  if (state == u"authorizing") AppModelTesting::setAuthorizingFolders(model, true);
  if (state == u"mapping-editor") model.setShowMappingEditor(true);
  if (state == u"save-recipe") model.setShowSaveRecipe(true);
  if (state == u"tutorial") model.setShowTutorial(true);
  if (state == u"recovery") AppModelTesting::setHasRecovery(model, true);
  if (state == u"no-recovery") AppModelTesting::setHasRecovery(model, false);
  if (state == u"no-undo") AppModelTesting::setUndoCount(model, 0);
  if (state == u"confirmation") model.setShowConfirmation(true);
  if (state == u"error") model.setError(QStringLiteral("Earlier failure."));
  // No events are served between this call and the action, so the preview is still pending when
  // the action runs.
  if (state == u"previewing") model.refreshPreview();

  // The baselines are read after setup and state, whose own effects must not count. In the "error"
  // state, for instance, undo has to replace "Earlier failure." to be seen.
  const size_t openPanels = f.fakes.panels->openRequests.size();
  const size_t filesBefore = model.files().size();
  const auto errorBefore = model.error();
  const QString textBefore = model.mappingText();
  bool accepted = false;

  if (action == u"openFiles") model.openFiles(false);
  if (action == u"add") model.add({f.dir.url("docs/a.txt")}, {});
  // The return value alone tells whether the drop was let through, so an empty list is enough.
  if (action == u"drop") accepted = model.receiveDrop(QList<QUrl>{});
  if (action == u"removeSelected") model.removeSelected();
  if (action == u"clear") model.clear();
  if (action == u"editSpreadsheet") model.editSpreadsheet();
  if (action == u"rename") model.rename();
  if (action == u"undo") model.undoLastBatch();
  if (action == u"recover") model.recoverInterruptedBatch();
  if (action == u"exportDraft") model.exportReport(false);
  if (action == u"presentTutorial") model.presentTutorial();
  if (action == u"updateMappingText") model.updateMappingText(QStringLiteral("c.txt,x.txt"));
  if (action == u"pasteMapping") model.pasteMapping();
  if (action == u"openMappingFile") model.openMappingFile();

  bool tookEffect = false;
  if (action == u"openFiles" || action == u"openMappingFile")
    tookEffect = f.fakes.panels->openRequests.size() > openPanels;
  // Both actions raise busy() before they return. In the "busy" state the flag was forced
  // beforehand, so it says nothing about the action and is left out.
  if (action == u"add" || action == u"rename") tookEffect = model.busy() && state != u"busy";
  if (action == u"drop") tookEffect = accepted;
  // Starting from two files, removeSelected leaves one and clear leaves none.
  if (action == u"removeSelected" || action == u"clear") tookEffect = model.files().size() != filesBefore;
  if (action == u"editSpreadsheet") tookEffect = model.mode() == RenameMode::spreadsheet;
  // Past their guards, undo and recovery read a journal that is not there and say so.
  if (action == u"undo" || action == u"recover") tookEffect = model.error() != errorBefore;
  if (action == u"exportDraft") tookEffect = !f.fakes.panels->saveRequests.empty();
  if (action == u"presentTutorial") tookEffect = model.showTutorial();
  if (action == u"updateMappingText" || action == u"pasteMapping") tookEffect = model.mappingText() != textBefore;
  QVERIFY2(tookEffect == effect, qPrintable(QStringLiteral("notice: %1; error: %2; panels: %3")
                                               .arg(model.notice(), model.error().value_or(QString()))
                                               .arg(f.fakes.panels->openRequests.size() - openPanels)));
  // A refusal has to be silent as well: no error appears, the batch keeps its size and no file
  // work starts.
  if (!effect) {
    QCOMPARE(model.files().size(), filesBefore);
    QCOMPARE(model.error(), errorBefore);
    QVERIFY(!model.mutatingFiles());
  }

  // No job stands behind a forced flag, so nothing else would lower it and the waits below would
  // time out.
  if (state == u"busy") AppModelTesting::setBusy(model, false);
  if (state == u"authorizing") AppModelTesting::setAuthorizingFolders(model, false);
  // A permitted add or rename is still running here and is left to finish before the model and its
  // folder go away.
  QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 20000);
  VELOTRIM_WAIT_IDLE(model);
}

void AppModelGuardsTest::derivedPredicates() {
  ModelFixture f;
  f.dir.write("docs/a.txt");
  f.dir.write("docs/b.txt");
  f.dir.write("docs/c.txt");
  f.dir.write("docs/x-b.txt");
  auto model = f.make();
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("docs"));
  QCOMPARE(model->rows().size(), size_t(4));
  // Spreadsheet: a changes, b would take a taken name, c stays.
  model->editSpreadsheet();
  // a.txt gets a free name and is the one change. b.txt asks for x-b.txt, which is itself in the
  // batch, and c.txt keeps its name.
  model->updateMappingText(QStringLiteral("a.txt,x-a.txt\nb.txt,x-b.txt\nc.txt,c.txt\n"));
  // An open editor also makes canRename() false, so it is closed to leave the conflict as the
  // cause.
  model->setShowMappingEditor(false);
  VELOTRIM_WAIT_IDLE(*model);
  QCOMPARE(model->changed(), 1);
  QVERIFY(model->conflicts() >= 1);
  QVERIFY(!model->canRename());
  const auto report = model->previewReport();
  // A preview with conflicts still yields a report, although it cannot be renamed.
  QVERIFY(report.has_value());
  QCOMPARE(report->mappingIssues, int64_t(model->mappingDiagnostics().size()));
  QVERIFY(model->hasPreviewReport());

  // Fewer rows than files: the preview is not current.
  model->setMode(RenameMode::rules);
  RenameRules rules;
  rules.prefix = "y-";
  model->setRules(rules);
  VELOTRIM_WAIT_IDLE(*model);
  // All four files take the prefix, x-b.txt becoming y-x-b.txt, and no two results collide.
  QCOMPARE(model->changed(), 4);
  QCOMPARE(model->conflicts(), 0);
  QVERIFY(model->canRename());
  QCOMPARE(model->previewReport()->mappingIssues, 0);
  // One file now stands against four published rows. Until the new preview arrives there is
  // neither a report nor permission to rename.
  AppModelTesting::setFiles(*model, {model->files()[0]});
  QVERIFY(model->previewing());
  QVERIFY(!model->canRename());
  QCOMPARE(model->previewReport(), std::nullopt);
  VELOTRIM_WAIT_IDLE(*model);
  QVERIFY(model->canRename());

  // The modal flags and the hidden predicates they drive.
  for (auto set : {&AppModel::setShowMappingEditor, &AppModel::setShowSaveRecipe, &AppModel::setShowTutorial}) {
    (model.get()->*set)(true);
    // Each flag is lowered at the end of its pass, so every pass shows that one flag alone is
    // enough.
    QVERIFY(model->hasModalEditor());
    QVERIFY(model->batchControlsDisabled());
    QVERIFY(!model->canRename());
    QVERIFY(!model->canPresentTutorial());
    QVERIFY(!model->hasPreviewReport());
    (model.get()->*set)(false);
  }
  QVERIFY(model->canPresentTutorial());
}

QTEST_MAIN(AppModelGuardsTest)
#include "app_model_guards_test.moc"
