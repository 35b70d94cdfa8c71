// The preview pipeline: the wait, bursts, stale results, clearing, and what each property's
// assignment starts.

#include <QElapsedTimer>
#include <QThread>

#include "model_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

// Checks when the model recomputes its rows and which results it lets through. Most tests start
// from Batch, a model with a.txt and b.txt, and wait for it to settle so that a spy on rowsChanged
// counts just what their own changes cause. An assignment that refreshes raises previewing() at
// once, while the rows follow later through the event loop. The tests therefore control timing by
// either serving events, with qWait or QTRY_VERIFY, or holding them back with msleep.
class AppModelPreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void burstPublishesOnceForTheLastState();
  void staleResultIsNeverPublished();
  void clearDuringPendingPreview();
  void assignmentsThatRefresh_data();
  void assignmentsThatRefresh();
  void rulesChangeDeselectsRecipe();
  void spreadsheetInputErrorIsTheOnlyDiagnostic();
  void emptyBatchPublishesEmptyRows();
};

namespace {
RenameRules withPrefix(const std::string& prefix) {
  RenameRules rules;
  rules.prefix = prefix;
  return rules;
}

// The constructor does not wait for the opened folder, so a test must let the model go idle before
// it looks at rows. The fixture is declared before the model and so is destroyed after it.
struct Batch {
  ModelFixture f;
  std::unique_ptr<AppModel> model;
  Batch() {
    f.dir.write("docs/a.txt");
    f.dir.write("docs/b.txt");
    model = f.make();
    // The answer has to be queued before openFiles() asks the panel for it.
    f.fakes.panels->answerOpen({f.dir.folderUrl("docs")});
    model->openFiles(true);
  }
};
}  // namespace

// Three changes about 50 ms apart fall within one wait, so each supersedes the one before and a
// single result for the last prefix is published.
void AppModelPreviewTest::burstPublishesOnceForTheLastState() {
  Batch b;
  AppModel& model = *b.model;
  // The preview from opening the folder must be out before the spy exists, or it would be counted
  // too.
  VELOTRIM_WAIT_IDLE(model);
  QSignalSpy published(&model, &AppModel::rowsChanged);
  // A gap that a loaded machine stretches beyond the wait lets that request publish too.
  int stretched = 0;
  QElapsedTimer gap;
  for (const char* prefix : {"one-", "two-", "three-"}) {
    // The timer is not valid on the first pass, so just the two gaps between the three changes are
    // measured. Gaps of 50 and 130 ms give stretched = 1 and allow up to two publications.
    if (gap.isValid() && gap.elapsed() >= 110) ++stretched;
    model.setRules(withPrefix(prefix));
    gap.start();
    QTest::qWait(50);
  }
  QTRY_VERIFY(!model.previewing());
  // Leaves time for a surplus publication to arrive and be counted.
  QTest::qWait(200);
  if (stretched == 0) QCOMPARE(published.count(), 1);
  QVERIFY(published.count() <= stretched + 1);
  QCOMPARE(model.rows()[0].intent.filename, std::string("three-a.txt"));
  QCOMPARE(model.rows()[1].intent.filename, std::string("three-b.txt"));
}

void AppModelPreviewTest::staleResultIsNeverPublished() {
  Batch b;
  AppModel& model = *b.model;
  VELOTRIM_WAIT_IDLE(model);
  QSignalSpy published(&model, &AppModel::rowsChanged);
  // This request is meant to lose: it gets as far as computing its rows but must not publish them.
  model.setRules(withPrefix("stale-"));
  // Let the wait run out without serving events, then start the computation and supersede it
  // before its result can reach the main thread.
  QThread::msleep(200);
  // Serves the expired wait, which starts the computation. Its result needs another round of
  // events to get back, and the next assignment comes before that.
  QCoreApplication::processEvents();
  model.setRules(withPrefix("fresh-"));
  QThread::msleep(50);  // the stale computation has long finished in the background
  QTRY_VERIFY(!model.previewing());
  QTest::qWait(200);
  // A count of 2 would mean that the superseded rows were shown for a moment before the fresh
  // ones.
  QCOMPARE(published.count(), 1);
  QCOMPARE(model.rows()[0].intent.filename, std::string("fresh-a.txt"));
}

void AppModelPreviewTest::clearDuringPendingPreview() {
  Batch b;
  AppModel& model = *b.model;
  VELOTRIM_WAIT_IDLE(model);
  QVERIFY(!model.rows().empty());
  // The selection and the format are moved away from their defaults so that the reset by clear()
  // can be seen.
  model.setSelection({qs(b.f.dir.path("docs/a.txt"))});
  model.setMappingFormat(MappingFormat::tsv);
  model.setRules(withPrefix("p-"));
  QVERIFY(model.previewing());
  QSignalSpy published(&model, &AppModel::rowsChanged);
  // Called while the preview for "p-" is pending. It has to cancel that preview as well as empty
  // the batch, or old rows would come back.
  model.clear();
  QVERIFY(!model.previewing());
  QVERIFY(model.rows().empty());
  QVERIFY(model.files().empty());
  QVERIFY(model.selection().isEmpty());
  QCOMPARE(model.mappingFormat(), MappingFormat::automatic);
  QCOMPARE(model.notice(), QString());
  // clear() may announce the emptied rows itself, so the count is taken after it and not assumed
  // to be zero.
  const int afterClear = published.count();
  // Longer than the preview's wait, so a request that survived clear() would publish within this
  // time.
  QTest::qWait(400);
  QCOMPARE(published.count(), afterClear);
  QVERIFY(!model.previewing());
  QVERIFY(model.rows().empty());
  // Kept: the rules and the grants (the folder needs no second panel).
  QCOMPARE(model.rules().prefix, std::string("p-"));
  // Forgets the request made when the folder was opened, so that any entry found below comes from
  // add().
  b.f.fakes.panels->openRequests.clear();
  model.add({b.f.dir.url("docs/a.txt")}, {});
  QVERIFY(b.f.fakes.panels->openRequests.empty());
  VELOTRIM_WAIT_IDLE(model);
}

// Mode, format, the Windows check and the rules ignore an equal value, while files and mapping
// text refresh even then. Selection and recipe name do not enter the preview at all.
void AppModelPreviewTest::assignmentsThatRefresh_data() {
  QTest::addColumn<QString>("assignment");
  QTest::addColumn<bool>("refreshes");
  QTest::newRow("same/mode") << "mode-same" << false;
  QTest::newRow("same/format") << "format-same" << false;
  QTest::newRow("same/windows") << "windows-same" << false;
  QTest::newRow("same/rules") << "rules-same" << false;
  QTest::newRow("same/files") << "files-same" << true;
  QTest::newRow("same/mapping-text") << "text-same" << true;
  QTest::newRow("changed/mode") << "mode" << true;
  QTest::newRow("changed/format") << "format" << true;
  QTest::newRow("changed/windows") << "windows" << true;
  QTest::newRow("changed/rules") << "rules" << true;
  QTest::newRow("other/selection") << "selection" << false;
  QTest::newRow("other/recipe-name") << "recipe-name" << false;
}

void AppModelPreviewTest::assignmentsThatRefresh() {
  QFETCH(QString, assignment);
  QFETCH(bool, refreshes);
  Batch b;
  AppModel& model = *b.model;
  VELOTRIM_WAIT_IDLE(model);
  // Gives "text-same" a text that is not empty to assign again.
  model.updateMappingText(QStringLiteral("x"));
  VELOTRIM_WAIT_IDLE(model);
  QVERIFY(!model.previewing());
  // The four "same" values from here to the rules are the defaults of a new model, so these rows
  // depend on nothing having changed them earlier.
  if (assignment == u"mode-same") model.setMode(RenameMode::rules);
  if (assignment == u"format-same") model.setMappingFormat(MappingFormat::automatic);
  if (assignment == u"windows-same") model.setCheckWindows(false);
  if (assignment == u"rules-same") model.setRules(RenameRules());
  if (assignment == u"files-same") AppModelTesting::setFiles(model, model.files());
  if (assignment == u"text-same") model.setMappingText(model.mappingText());
  if (assignment == u"mode") model.setMode(RenameMode::spreadsheet);
  if (assignment == u"format") model.setMappingFormat(MappingFormat::csv);
  if (assignment == u"windows") model.setCheckWindows(true);
  if (assignment == u"rules") model.setRules(withPrefix("z"));
  if (assignment == u"selection") model.setSelection({QStringLiteral("/x")});
  if (assignment == u"recipe-name") model.setRecipeName(QStringLiteral("n"));
  // Read before any event is served: the assignment itself must raise the flag, and the preview
  // cannot have finished yet.
  QCOMPARE(model.previewing(), refreshes);
  VELOTRIM_WAIT_IDLE(model);
}

void AppModelPreviewTest::rulesChangeDeselectsRecipe() {
  Batch b;
  AppModel& model = *b.model;
  VELOTRIM_WAIT_IDLE(model);
  const Recipe& recipe = Recipe::builtIn()[0];
  QCOMPARE(model.recipeTitle(), QStringLiteral("Start fresh"));
  QVERIFY(model.isFresh());
  // Leaves rules mode so that apply() has a mode to switch back from.
  model.editSpreadsheet();
  model.setShowMappingEditor(false);
  VELOTRIM_WAIT_IDLE(model);

  // From spreadsheet mode, applying switches back to rules and refreshes.
  model.apply(recipe);
  QCOMPARE(model.mode(), RenameMode::rules);
  QVERIFY(model.previewing());
  QCOMPARE(model.recipeTitle(), qs(recipe.name));
  VELOTRIM_WAIT_IDLE(model);
  // Rules equal to the current ones keep the recipe and start no preview.
  model.setRules(recipe.rules);
  QVERIFY(model.selectedRecipe().has_value());
  QVERIFY(!model.previewing());
  // Applying the recipe that is already selected, in rules mode, changes nothing and so costs no
  // preview.
  model.apply(recipe);
  QVERIFY(!model.previewing());

  // Any changed field deselects, even back to the recipe's own rules.
  RenameRules changed = recipe.rules;
  changed.suffix = "-x";
  model.setRules(changed);
  QCOMPARE(model.selectedRecipe(), std::nullopt);
  QCOMPARE(model.recipeTitle(), QStringLiteral("Custom rules"));
  model.setRules(recipe.rules);
  QCOMPARE(model.selectedRecipe(), std::nullopt);
  model.startFresh();
  QCOMPARE(model.recipeTitle(), QStringLiteral("Start fresh"));
  VELOTRIM_WAIT_IDLE(model);
}

// An input error takes the place of the diagnostics from the text: it stands alone, blocks
// renaming and lasts until the text is next assigned.
void AppModelPreviewTest::spreadsheetInputErrorIsTheOnlyDiagnostic() {
  Batch b;
  AppModel& model = *b.model;
  VELOTRIM_WAIT_IDLE(model);
  model.editSpreadsheet();
  QCOMPARE(model.mode(), RenameMode::spreadsheet);
  QVERIFY(model.showMappingEditor());
  model.updateMappingText(QStringLiteral("a.txt,x.txt\nb.txt,y.txt\n"));
  VELOTRIM_WAIT_IDLE(model);
  QCOMPARE(model.mappingCount(), 2);
  QVERIFY(model.mappingDiagnostics().empty());

  const QString hint = QStringLiteral("Copy two columns as text from your spreadsheet, then choose Paste columns.");
  // The refused paste leaves both mapping lines in place, yet they stop counting while the error
  // stands.
  model.pasteMapping();  // the pasteboard holds no text
  QCOMPARE(model.mappingInputError(), hint);
  QCOMPARE(model.mappingText(), QStringLiteral("a.txt,x.txt\nb.txt,y.txt\n"));
  VELOTRIM_WAIT_IDLE(model);
  model.setShowMappingEditor(false);
  QCOMPARE(model.mappingDiagnostics().size(), size_t(1));
  const MappingDiagnostic& only = model.mappingDiagnostics()[0];
  // The message concerns the input as a whole, so it has no row or filename to point to.
  QCOMPARE(only.row, std::nullopt);
  QCOMPARE(only.name, std::nullopt);
  QCOMPARE(qs(only.message), hint);
  QCOMPARE(model.mappingCount(), 0);
  // With no usable mapping, each of the two rows counts as a conflict.
  QCOMPARE(model.conflicts(), int64_t(model.rows().size()));
  QVERIFY(!model.canRename());

  // Any assignment of the text clears the input error, even of the same text.
  model.setMappingText(model.mappingText());
  // The error goes at once, but the diagnostics belong to the published preview and are gone only
  // after the wait.
  QCOMPARE(model.mappingInputError(), std::nullopt);
  VELOTRIM_WAIT_IDLE(model);
  QVERIFY(model.mappingDiagnostics().empty());
  QCOMPARE(model.changed(), 2);
  QVERIFY(model.canRename());

  // Rules mode publishes no diagnostics and no count.
  model.setMode(RenameMode::rules);
  VELOTRIM_WAIT_IDLE(model);
  QCOMPARE(model.mappingCount(), 0);
  QVERIFY(model.mappingDiagnostics().empty());
}

// A model without files still goes through the pending state and settles on no rows, no report and
// nothing to rename.
void AppModelPreviewTest::emptyBatchPublishesEmptyRows() {
  ModelFixture f;
  auto model = f.make();
  model->setRules(withPrefix("p"));
  QVERIFY(model->previewing());
  VELOTRIM_WAIT_IDLE(*model);
  QVERIFY(model->rows().empty());
  QCOMPARE(model->changed(), 0);
  QVERIFY(!model->canRename());
  QCOMPARE(model->previewReport(), std::nullopt);
}

QTEST_MAIN(AppModelPreviewTest)
#include "app_model_preview_test.moc"
