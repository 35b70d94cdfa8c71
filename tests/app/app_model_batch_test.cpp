// The roads that change files on disk: rename, undo after a restart, recovery of an interrupted
// batch; and what start-up does with the journal, the recipes and the demo workspace.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <QElapsedTimer>
#include <QThreadPool>

#include "journal/engine_steps.h"
#include "model_fixture.h"
#include "velotrim/rename_rules.h"

using namespace velotrim;
using namespace velotrim::testing;

class AppModelBatchTest : public QObject {
  Q_OBJECT

 private slots:
  void renameThenUndoAfterRestart();
  void failedRenameKeepsBatchAndShowsError();
  void interruptedBatchIsRecoveredAfterFolderGrant();
  void recoveryNamesTheFilesThatAreGone_data();
  void recoveryNamesTheFilesThatAreGone();
  void unexaminableJournalKeepsBatchesRefused();
  void unreadableUndoJournalIsShownNotHidden();
  void startUpFailures_data();
  void startUpFailures();
  void demoArgument_data();
  void demoArgument();
  void demoWorkspace();
  void failedDemoKeepsEngineAndRecipes();
  void modelGoingAwayDuringWork();
};

namespace {
RenameRules prefixed(const char* prefix) {
  RenameRules rules;
  rules.prefix = prefix;
  return rules;
}
}  // namespace

void AppModelBatchTest::renameThenUndoAfterRestart() {
  ModelFixture f;
  f.dir.write("photos/a.txt", "A");
  f.dir.write("photos/b.txt", "B");
  f.dir.write("photos/c.txt", "C");
  const Url photos = f.dir.folderUrl("photos");
  {
    auto model = f.make();
    f.fakes.panels->answerOpen({photos});
    model->openFiles(true);
    QVERIFY(model->busy());
    QCOMPARE(model->notice(), QStringLiteral("Adding files…"));
    QTRY_VERIFY(!model->busy());
    QElapsedTimer sinceImport;
    sinceImport.start();
    // The chosen folder was granted by the choice itself: no access panel.
    QCOMPARE(f.fakes.panels->openRequests.size(), size_t(1));
    QCOMPARE(model->files().size(), size_t(3));
    QCOMPARE(model->notice(), QStringLiteral("3 files · naturally sorted by name"));

    // The preview waits before it computes.
    QVERIFY(model->previewing());
    QTest::qWait(60);
    if (sinceImport.elapsed() < 110) QVERIFY(model->rows().empty());
    QTRY_VERIFY(!model->previewing());
    QCOMPARE(model->rows().size(), size_t(3));
    QCOMPARE(model->changed(), 0);
    QVERIFY(!model->canRename());

    model->setRules(prefixed("x-"));
    QVERIFY(model->previewing());
    QVERIFY(!model->canRename());
    QTRY_VERIFY(!model->previewing());
    QCOMPARE(model->changed(), 3);
    QVERIFY(model->canRename());

    model->rename();
    QVERIFY(model->busy());
    QVERIFY(model->mutatingFiles());
    QVERIFY(!model->canRename());
    QTRY_VERIFY(!model->busy());
    QVERIFY(!model->mutatingFiles());
    QCOMPARE(model->error(), std::nullopt);
    QCOMPARE(model->notice(),
             QStringLiteral("3 files renamed. You can undo this batch, even after reopening Velotrim."));
    QVERIFY(model->files().empty());
    QVERIFY(model->rows().empty());
    QCOMPARE(model->undoCount(), 3);
    QVERIFY(model->completedReport().has_value());
    QCOMPARE(readFile(f.dir.path("photos/x-a.txt")), std::string("A"));
    QVERIFY(!exists(f.dir.path("photos/a.txt")));
  }

  // As after a restart: a new model on the same journal, with no grants yet.
  auto model = f.make();
  QCOMPARE(model->undoCount(), 3);
  QVERIFY(!model->hasRecovery());
  // A cancelled folder panel stops the undo before any flag is set.
  f.fakes.panels->cancelOpen();
  model->undoLastBatch();
  QCOMPARE(model->notice(), QStringLiteral("Folder access cancelled. Your batch is unchanged."));
  QVERIFY(!model->busy() && !model->mutatingFiles() && !model->authorizingFolders());
  QCOMPARE(model->undoCount(), 3);
  f.fakes.panels->openRequests.clear();
  f.fakes.panels->answerOpen({photos});
  bool authorizingDuringPanel = false;
  f.fakes.panels->whileOpen = [&](const platform::OpenPanel&) {
    authorizingDuringPanel = model->authorizingFolders();
  };
  model->undoLastBatch();
  QVERIFY(authorizingDuringPanel);
  QCOMPARE(f.fakes.panels->openRequests.size(), size_t(1));
  const platform::OpenPanel& panel = f.fakes.panels->openRequests.front();
  QCOMPARE(panel.title, QStringLiteral("Allow access to photos"));
  QCOMPARE(panel.prompt, QStringLiteral("Allow this folder"));
  QCOMPARE(panel.message, QStringLiteral("Undoing the last batch requires its containing folders. Velotrim needs "
                                         "this exact folder to check existing filenames and rename in place: ") +
                              qs(f.dir.path("photos")) + QStringLiteral(". Only the selected files will be changed."));
  QVERIFY(!panel.canChooseFiles && panel.canChooseDirectories && !panel.allowsMultipleSelection &&
          !panel.canCreateDirectories);
  QCOMPARE(panel.directory->path(), f.dir.path("photos"));
  QVERIFY(model->busy() && model->mutatingFiles());
  QTRY_VERIFY(!model->busy());
  QCOMPARE(model->error(), std::nullopt);
  QCOMPARE(model->notice(), QStringLiteral("The last batch was undone. Original names restored."));
  QCOMPARE(model->undoCount(), 0);
  QCOMPARE(model->completedReport(), std::nullopt);
  QCOMPARE(readFile(f.dir.path("photos/a.txt")), std::string("A"));
  QVERIFY(!exists(f.dir.path("photos/x-c.txt")));
}

void AppModelBatchTest::failedRenameKeepsBatchAndShowsError() {
  ModelFixture f;
  f.dir.write("photos/a.txt");
  f.dir.write("photos/b.txt");
  auto model = f.make();
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("photos"));
  model->setRules(prefixed("x-"));
  VELOTRIM_WAIT_IDLE(*model);
  QVERIFY(model->canRename());
  // The disk changes after the preview: the engine's own check refuses the batch.
  f.dir.write("photos/x-b.txt");
  model->rename();
  QTRY_VERIFY(!model->busy());
  QVERIFY(model->error().has_value());
  QCOMPARE(*model->error(), QStringLiteral("b.txt: A file or folder with this name already exists."));
  QCOMPARE(model->files().size(), size_t(2));
  QVERIFY(!model->hasRecovery());
  // The preview is recomputed and now shows the conflict.
  QVERIFY(model->previewing());
  QTRY_VERIFY(!model->previewing());
  QCOMPARE(model->conflicts(), 1);
  QVERIFY(exists(f.dir.path("photos/a.txt")));
}

void AppModelBatchTest::interruptedBatchIsRecoveredAfterFolderGrant() {
  ModelFixture f;
  f.dir.write("docs/one.txt", "1");
  f.dir.write("docs/two.txt", "2");
  // A batch that stopped after its first move: "active.json" written, one file at its staging name.
  {
    detail::EngineSteps steps{f.journal()};
    RenameEngine engine(f.journal());
    std::vector<RenameIntent> intents{{FileRecord(f.dir.url("docs/one.txt")), "uno.txt"},
                                      {FileRecord(f.dir.url("docs/two.txt")), "dos.txt"}};
    const RenameJournal journal = steps.prepare(intents, JournalPurpose::rename);
    QCOMPARE(std::rename(journal.entries[0].original.c_str(), journal.entries[0].staging.c_str()), 0);
  }

  auto model = f.make();
  QVERIFY(model->hasRecovery());
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("docs"));
  model->setRules(prefixed("new-"));
  VELOTRIM_WAIT_IDLE(*model);
  QCOMPARE(model->conflicts(), 0);
  QVERIFY(!model->canRename());
  QCOMPARE(model->previewReport(), std::nullopt);
  f.fakes.panels->openRequests.clear();
  model->rename();
  model->undoLastBatch();
  QVERIFY(!model->busy());
  QVERIFY(f.fakes.panels->openRequests.empty());

  // A fresh model holds no grant: recovery asks for the folder first.
  auto restarted = f.make();
  QVERIFY(restarted->hasRecovery());
  f.fakes.panels->answerOpen({f.dir.folderUrl("docs")});
  restarted->recoverInterruptedBatch();
  QCOMPARE(f.fakes.panels->openRequests.size(), size_t(1));
  QVERIFY(f.fakes.panels->openRequests[0].message.startsWith(
      QStringLiteral("Recovering this interrupted batch requires its original folders. ")));
  QVERIFY(restarted->mutatingFiles());
  QTRY_VERIFY(!restarted->busy());
  QCOMPARE(restarted->error(), std::nullopt);
  QCOMPARE(restarted->notice(), QStringLiteral("Recovery finished. Original names restored, or the completed "
                                               "batch was saved for undo."));
  QVERIFY(!restarted->hasRecovery());
  QCOMPARE(readFile(f.dir.path("docs/one.txt")), std::string("1"));
  QCOMPARE(readFile(f.dir.path("docs/two.txt")), std::string("2"));
  // The first model's folder grant still stands; only its journal state is stale until re-read.
  model->refreshJournal();
  QVERIFY(!model->hasRecovery());
}

void AppModelBatchTest::recoveryNamesTheFilesThatAreGone_data() {
  QTest::addColumn<QStringList>("gone");
  QTest::addColumn<QString>("notice");
  QTest::newRow("one") << QStringList{"two.txt"}
                       << "Recovery finished. Original names restored, except two.txt: it is no longer in its folder "
                          "under any name of this batch, so it was left alone.";
  QTest::newRow("two") << QStringList{"one.txt", "two.txt"}
                       << "Recovery finished. Original names restored, except 2 files that are no longer in their "
                          "folders under any name of this batch; they were left alone. Details lists them.";
}

// A recovery that finds files gone (deleted, or replaced by an editor's new file) finishes all the
// same: the outcome is a notice, not an error, and Details lists the files it left alone.
void AppModelBatchTest::recoveryNamesTheFilesThatAreGone() {
  QFETCH(QStringList, gone);
  QFETCH(QString, notice);
  ModelFixture f;
  f.dir.write("docs/one.txt", "1");
  f.dir.write("docs/two.txt", "2");
  f.dir.write("docs/three.txt", "3");
  {
    detail::EngineSteps steps{f.journal()};
    RenameEngine engine(f.journal());
    std::vector<RenameIntent> intents{{FileRecord(f.dir.url("docs/one.txt")), "uno.txt"},
                                      {FileRecord(f.dir.url("docs/two.txt")), "dos.txt"},
                                      {FileRecord(f.dir.url("docs/three.txt")), "tres.txt"}};
    const RenameJournal journal = steps.prepare(intents, JournalPurpose::rename);
    QCOMPARE(std::rename(journal.entries[0].original.c_str(), journal.entries[0].staging.c_str()), 0);
    QCOMPARE(std::rename(journal.entries[2].original.c_str(), journal.entries[2].staging.c_str()), 0);
    for (const QString& name : gone) {
      const auto entry = std::find_if(journal.entries.begin(), journal.entries.end(), [&](const JournalEntry& e) {
        return Url::file(e.original).lastPathComponent() == name.toStdString();
      });
      std::filesystem::remove(exists(entry->staging) ? entry->staging : entry->original);
    }
  }
  auto model = f.make();
  QVERIFY(model->hasRecovery());
  f.fakes.panels->answerOpen({f.dir.folderUrl("docs")});
  model->recoverInterruptedBatch();
  QTRY_VERIFY(!model->busy());
  QCOMPARE(model->error(), std::nullopt);
  QCOMPARE(model->notice(), notice);
  QStringList details;
  for (const QString& name : gone)
    details.push_back(qs(f.dir.path("docs/" + name.toStdString())) +
                      QStringLiteral(": not found under any name of the batch"));
  QCOMPARE(model->importDetails(), details.join(u'\n'));
  QVERIFY(!model->hasRecovery());
  QCOMPARE(model->undoCount(), 0);
  for (const char* name : {"one.txt", "two.txt", "three.txt"})
    QCOMPARE(exists(f.dir.path(std::string("docs/") + name)), !gone.contains(QString::fromLatin1(name)));
}

// A journal folder whose entries cannot be examined may hold an interrupted batch: the model
// treats it as one (renaming and undo stay refused) and says why.
void AppModelBatchTest::unexaminableJournalKeepsBatchesRefused() {
  ModelFixture f;
  allowUnprivilegedAccess(f.dir);
  const std::string journal = f.dir.mkdir("journal");
  // Listable and openable, but nothing inside can be looked up: lstat answers EACCES.
  QCOMPARE(::chmod(journal.c_str(), 0666), 0);
  const int status = runUnprivileged([&] {
    auto model = f.make();
    if (!model->engine()) return 1;
    if (!model->hasRecovery()) return 2;
    if (model->error() != QStringLiteral("The file “active.json” could not be examined: Permission denied."))
      return 3;
    return 0;
  });
  QCOMPARE(status, 0);
}

// An undo journal that is there but cannot be read is not "nothing to undo": undo stays off, and
// the model says why, as it does for a journal folder that cannot be examined.
void AppModelBatchTest::unreadableUndoJournalIsShownNotHidden() {
  ModelFixture f;
  allowUnprivilegedAccess(f.dir);
  f.dir.write("photos/a.txt", "A");
  RenameEngine(f.journal()).execute({{FileRecord(f.dir.url("photos/a.txt")), "b.txt"}});
  QCOMPARE(::chmod(f.dir.path("journal").c_str(), 0777), 0);
  QCOMPARE(::chmod(f.dir.path("journal/undo.json").c_str(), 0600), 0);  // the owner's, and the owner is root
  const int status = runUnprivileged([&] {
    auto model = f.make();
    if (!model->engine()) return 1;
    if (model->hasRecovery() || model->undoCount() != 0) return 2;
    if (model->error() != QStringLiteral("The rename journal could not be opened: Permission denied.")) return 3;
    return 0;
  });
  QCOMPARE(status, 0);
  QCOMPARE(f.make()->undoCount(), 1);
}

void AppModelBatchTest::startUpFailures_data() {
  QTest::addColumn<QString>("failure");
  QTest::newRow("engine/journal-is-a-file") << "file";
  QTest::newRow("engine/journal-through-link") << "link";
  QTest::newRow("support/lookup-fails") << "support";
}

void AppModelBatchTest::startUpFailures() {
  QFETCH(QString, failure);
  ModelFixture f;
  // Valid saved recipes that a failed start must not load.
  f.defaults->setData(platform::savedRecipesKey, QByteArray::fromStdString(encodeRecipes({Recipe::builtIn()[0]})));
  std::optional<Url> directory;
  if (failure == u"file") {
    directory = Url::file(f.dir.write("journal-file"), true);
  } else if (failure == u"link") {
    f.dir.mkdir("real");
    QCOMPARE(::symlink(f.dir.path("real").c_str(), f.dir.path("link").c_str()), 0);
    directory = f.dir.folderUrl("link/journal");
  } else {
    f.fakes.paths->applicationSupport.reset();
  }
  auto model = f.make(directory);
  QVERIFY(model->error().has_value());
  QVERIFY2(model->error()->startsWith(QStringLiteral("Velotrim cannot start safely: ")),
           qPrintable(*model->error()));
  if (failure == u"support")
    QCOMPARE(*model->error(),
             QStringLiteral("Velotrim cannot start safely: The application-support folder could not be found."));
  QCOMPARE(model->engine(), nullptr);
  QVERIFY(model->savedRecipes().empty());
  model->setError(std::nullopt);
  // Undo never becomes possible without an engine.
  AppModelTesting::setUndoCount(*model, 1);
  model->undoLastBatch();
  QVERIFY(!model->busy());
  QCOMPARE(model->error(), std::nullopt);
}

void AppModelBatchTest::demoArgument_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("demo");
  QTest::newRow("argument/exact") << QStringList{"velotrim", "--demo"} << true;
  QTest::newRow("argument/other-case") << QStringList{"velotrim", "--Demo"} << false;
  QTest::newRow("argument/with-value") << QStringList{"velotrim", "--demo=1"} << false;
  QTest::newRow("argument/absent") << QStringList{"velotrim"} << false;
}

void AppModelBatchTest::demoArgument() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, demo);
  ModelFixture f;
  f.fakes.environment->args = arguments;
  f.fakes.environment->variables["VELOTRIM_DEMO_ROOT"] = qs(f.dir.path("demo"));
  auto model = f.make();
  QCOMPARE(model->isDemo(), demo);
  QCOMPARE(model->engine()->directory().path(), demo ? f.dir.path("demo/Journal") : f.dir.path("journal"));
  QCOMPARE(model->files().size(), demo ? size_t(8) : size_t(0));
}

void AppModelBatchTest::demoWorkspace() {
  struct Case {
    const char* root;  // the variable's value; nullptr when unset
    bool inRoot;       // whether the workspace lies there, else in the temporary folder
  };
  for (const Case c : {Case{"ABSOLUTE", true}, Case{"relative/demo", false}, Case{"", false}, Case{nullptr, false}}) {
    ModelFixture f;
    f.fakes.environment->args = {"velotrim", "--demo"};
    if (c.root) f.fakes.environment->variables["VELOTRIM_DEMO_ROOT"] =
        std::string(c.root) == "ABSOLUTE" ? qs(f.dir.path("demo")) : QString::fromUtf8(c.root);
    // A given directory is not used in demo mode.
    auto model = f.make(f.dir.folderUrl("ignored"));
    const std::string root = c.inRoot ? f.dir.path("demo") : f.dir.path("tmp/Velotrim-demo");
    QCOMPARE(model->error(), std::nullopt);
    QCOMPARE(model->engine()->directory().path(), root + "/Journal");
    QVERIFY(!exists(f.dir.path("ignored")));
    QCOMPARE(model->files().size(), size_t(8));
    const std::string workspace = model->files()[0].url().deletingLastPathComponent().path();
    QCOMPARE(workspace.substr(0, root.size() + 1), root + "/");
    QVERIFY(Uuid::parse(workspace.substr(root.size() + 1)).has_value());
    // Folders the app creates are the owner's alone, whatever the umask lets through.
    struct stat folderStatus {};
    QCOMPARE(::stat(workspace.c_str(), &folderStatus), 0);
    QCOMPARE(folderStatus.st_mode & 07777, mode_t(0700));
    for (const char* name : {"Brand direction FINAL.pdf", "brandmark-v6.svg", "Business Card copy.png",
                             "Color palette NEW.pdf", "Homepage mockup 02.png", "Instagram post final.jpg",
                             "Logo lockup FINAL.svg", "Presentation v12.pdf"}) {
      QCOMPARE(readFile(workspace + "/" + name), std::string("Velotrim demonstration file \u2014 ") + name);
    }
    QCOMPARE(model->mode(), RenameMode::rules);
    QVERIFY(model->selectedRecipe().has_value());
    QCOMPARE(model->selectedRecipe()->id, Recipe::builtIn()[0].id);
    QCOMPARE(model->recipeTitle(), qs(Recipe::builtIn()[0].name));
    QCOMPARE(model->notice(), QStringLiteral("Demo files · safe sample workspace"));
    QCOMPARE(model->importDetails(), QString());
    VELOTRIM_WAIT_IDLE(*model);
    QCOMPARE(model->rows().size(), size_t(8));
    QVERIFY(model->canRename());

    // A second run on the same root adds a second workspace beside the first.
    auto second = f.make();
    QCOMPARE(second->files().size(), size_t(8));
    QVERIFY(second->files()[0].url().deletingLastPathComponent().path() != workspace);
    VELOTRIM_WAIT_IDLE(*second);
  }
}

void AppModelBatchTest::failedDemoKeepsEngineAndRecipes() {
  ModelFixture f;
  f.defaults->setData(platform::savedRecipesKey, QByteArray::fromStdString(encodeRecipes({Recipe::builtIn()[1]})));
  // A demo root so deep that its "Journal" folder fits in a path but a workspace folder does not.
  std::string root = f.dir.path("d");
  while (root.size() < 4070) root += "/" + std::string(std::min<size_t>(200, 4070 - root.size() - 1), 'd');
  std::filesystem::create_directories(root);
  f.fakes.environment->args = {"velotrim", "--demo"};
  f.fakes.environment->variables["VELOTRIM_DEMO_ROOT"] = qs(root);
  auto model = f.make();
  QVERIFY(model->error().has_value());
  QVERIFY2(model->error()->startsWith(QStringLiteral("Velotrim cannot start safely: The folder “")),
           qPrintable(*model->error()));
  QVERIFY(model->engine() != nullptr);
  QCOMPARE(model->savedRecipes().size(), size_t(1));
  QVERIFY(model->files().empty());
  QCOMPARE(model->selectedRecipe(), std::nullopt);
  QCOMPARE(model->notice(), QString());
}

void AppModelBatchTest::modelGoingAwayDuringWork() {
  ModelFixture f;
  f.dir.write("docs/a.txt");
  {
    auto model = f.make();
    f.fakes.panels->answerOpen({f.dir.folderUrl("docs")});
    model->openFiles(true);  // the import is still running when the model goes
  }
  {
    auto model = f.make();
    VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("docs"));
    model->setRules(prefixed("gone-"));
    VELOTRIM_WAIT_IDLE(*model);
    model->rename();
    model->setRules(prefixed("later-"));  // a preview pending as well
  }
  // The engine run finishes on its own; nothing is delivered to the model that is gone.
  QThreadPool::globalInstance()->waitForDone();
  QTest::qWait(200);
  QVERIFY(exists(f.dir.path("docs/gone-a.txt")));
  auto model = f.make();
  QCOMPARE(model->undoCount(), 1);
}

QTEST_MAIN(AppModelBatchTest)
#include "app_model_batch_test.moc"
