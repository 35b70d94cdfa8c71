// Adding files through the panels and drops, and the folder-access grants they need.

#include <QMimeData>

#include <filesystem>

#include "model_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

// Drives an app model against scripted panels and a temporary folder, checking how picked or
// dropped items become files of the batch. An item's containing folder must be granted first,
// either by being chosen itself or through an access panel, and only then does the import run in
// the background and leave a notice. Panel answers therefore have to be queued before the call
// that opens the panel, and results read only once the model is no longer busy. Each test builds
// its own fixture, so no grants or files carry over between tests.
class AppModelFoldersTest : public QObject {
  Q_OBJECT

 private slots:
  void filePanelAsksForTheContainingFolder();
  // Qt Test calls this before the slot of the same name without the suffix and runs that slot once
  // for each row; it is not a test itself.
  void folderPanelAnswers_data();
  void folderPanelAnswers();
  void replacedFolderIsAskedForAgain();
  void importNotices();
  void drops();
  void missingItemIsRefused();
  void removeSelected();
};

void AppModelFoldersTest::filePanelAsksForTheContainingFolder() {
  ModelFixture f;
  f.dir.write("docs/report.pdf");
  f.dir.write("docs/notes.txt");
  auto model = f.make();
  auto& panels = *f.fakes.panels;
  // Answers are used in the order they are queued: the first goes to the file panel, the second to
  // the access panel that follows, because picking a file does not grant its folder.
  panels.answerOpen({f.dir.url("docs/report.pdf")});
  panels.answerOpen({f.dir.folderUrl("docs")});
  model->openFiles(false);
  // Both panels are over when openFiles returns, so the requests can be counted without waiting;
  // only the import goes on in the background.
  QCOMPARE(panels.openRequests.size(), size_t(2));
  const platform::OpenPanel& files = panels.openRequests[0];
  QVERIFY(files.canChooseFiles && !files.canChooseDirectories && files.allowsMultipleSelection);
  QCOMPARE(files.title, QString());
  QCOMPARE(files.prompt, QStringLiteral("Add files"));
  QCOMPARE(files.message,
           QStringLiteral("Files are renamed in their current folders. Contents and extensions stay intact."));
  const platform::OpenPanel& access = panels.openRequests[1];
  QCOMPARE(access.title, QStringLiteral("Allow access to docs"));
  QCOMPARE(access.message, QStringLiteral("You selected ‘report.pdf’. Velotrim needs this exact folder to check "
                                          "existing filenames and rename in place: ") +
                               qs(f.dir.path("docs")) + QStringLiteral(". Only the selected files will be changed."));
  QTRY_VERIFY(!model->busy());
  QCOMPARE(model->files().size(), size_t(1));
  QCOMPARE(model->notice(), QStringLiteral("1 file · naturally sorted by name"));

  // The folder is granted now: two more items from it need no panel, and the reason counts them.
  panels.openRequests.clear();
  // The empty second argument says that no folder was chosen along with these items, so the grant
  // left by the first import is what keeps the panel closed.
  model->add({f.dir.url("docs/notes.txt"), f.dir.url("docs/report.pdf")}, {});
  QVERIFY(panels.openRequests.empty());
  QTRY_VERIFY(!model->busy());
  // report.pdf is already in the batch and is not added twice: 1 file plus 2 items gives 2 files,
  // not 3.
  QCOMPARE(model->files().size(), size_t(2));
  QCOMPARE(model->notice(), QStringLiteral("2 files · naturally sorted by name"));

  // A folder chosen in the folder panel is granted by that choice.
  panels.openRequests.clear();
  f.dir.write("more/x.txt");
  panels.answerOpen({f.dir.folderUrl("more")});
  model->openFiles(true);
  QCOMPARE(panels.openRequests.size(), size_t(1));
  QCOMPARE(panels.openRequests[0].prompt, QStringLiteral("Add folder"));
  QVERIFY(!panels.openRequests[0].canChooseFiles && panels.openRequests[0].canChooseDirectories);
  QCOMPARE(panels.openRequests[0].message, QStringLiteral("Imports visible files directly inside each folder. "
                                                          "Subfolders, bundles, and links are skipped."));
  QTRY_VERIFY(!model->busy());
  QCOMPARE(model->files().size(), size_t(3));
}

void AppModelFoldersTest::folderPanelAnswers_data() {
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QString>("notice");
  QTest::addColumn<QString>("error");
  const QString cancelled = QStringLiteral("Folder access cancelled. Your batch is unchanged.");
  const QString asking = QStringLiteral("Choose the containing folder to allow safe previews and renaming.");
  // The %1 stays open here because the temporary path is not known until the test has built its
  // fixture; the test fills in the folder that was needed.
  const QString wrong = QStringLiteral("Please choose the exact containing folder: %1. Your batch is unchanged.");
  QTest::newRow("refused/cancelled") << "cancel" << cancelled << QString();
  QTest::newRow("refused/no-folder") << "none" << cancelled << QString();
  // A parent is refused although it contains the needed folder. The request's notice stays in
  // place and the refusal goes to the error instead.
  QTest::newRow("refused/parent") << "parent" << asking << wrong;
  QTest::newRow("refused/sibling") << "sibling" << asking << wrong;
  // The answer is work/other/../docs/, which leads to the needed folder by another spelling, so a
  // plain comparison of path text would wrongly refuse it.
  QTest::newRow("accepted/other-spelling") << "dotted" << QStringLiteral("2 files · naturally sorted by name")
                                           << QString();
}

void AppModelFoldersTest::folderPanelAnswers() {
  QFETCH(QString, answer);
  QFETCH(QString, notice);
  QFETCH(QString, error);
  ModelFixture f;
  f.dir.write("work/docs/a.txt");
  f.dir.write("work/docs/b.txt");
  // Serves as the wrong answer of the sibling row and as the real folder that the dotted spelling
  // passes through.
  f.dir.mkdir("work/other");
  auto model = f.make();
  auto& panels = *f.fakes.panels;
  if (answer == u"cancel") panels.cancelOpen();
  if (answer == u"none") panels.answerOpen({});
  if (answer == u"parent") panels.answerOpen({f.dir.folderUrl("work")});
  if (answer == u"sibling") panels.answerOpen({f.dir.folderUrl("work/other")});
  if (answer == u"dotted") panels.answerOpen({Url::file(f.dir.path("work/other/../docs/"), true)});
  bool authorizing = false;
  // Samples the flag while the panel is open. It starts false, so a true value can only come from
  // inside the panel, and the later check shows that it is lowered again.
  panels.whileOpen = [&](const platform::OpenPanel&) { authorizing = model->authorizingFolders(); };
  // A drop needs a panel for the dropped files' folder.
  QVERIFY(model->receiveDrop(QList<QUrl>{QUrl::fromLocalFile(qs(f.dir.path("work/docs/a.txt"))),
                                         QUrl::fromLocalFile(qs(f.dir.path("work/docs/b.txt")))}));
  // receiveDrop accepts the drop before it asks for access, so the panel has to be waited for.
  QTRY_COMPARE(panels.openRequests.size(), size_t(1));
  QVERIFY(authorizing);
  QVERIFY(panels.openRequests[0].message.startsWith(QStringLiteral("You selected 2 items. ")));
  QVERIFY(!model->authorizingFolders());
  QTRY_VERIFY(!model->busy());
  QCOMPARE(model->notice(), notice);
  QCOMPARE(model->error(), error.isEmpty() ? std::nullopt : std::optional(error.arg(qs(f.dir.path("work/docs")))));
  QCOMPARE(model->files().size(), error.isEmpty() && answer == u"dotted" ? size_t(2) : size_t(0));
  // One grant covers both files because they share a folder; a refused answer leaves no grant
  // behind.
  QCOMPARE(AppModelTesting::grantCount(*model), answer == u"dotted" ? size_t(1) : size_t(0));
}

void AppModelFoldersTest::replacedFolderIsAskedForAgain() {
  ModelFixture f;
  f.dir.write("docs/a.txt");
  auto model = f.make();
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("docs"));
  // Kept as a copy so that its identity can still be compared after the grant for this path has
  // been replaced.
  const auto first = AppModelTesting::grant(*model, f.dir.path("docs"));
  QVERIFY(first.has_value());
  QCOMPARE(f.fakes.securityScope->started.size(), size_t(1));

  // Another folder now stands at the same path.
  std::filesystem::rename(f.dir.path("docs"), f.dir.path("docs-old"));
  // Writing the file creates a new docs folder. The path is the same but the identity is not, so
  // the old grant must not be accepted for it.
  f.dir.write("docs/b.txt");
  auto& panels = *f.fakes.panels;
  panels.openRequests.clear();
  f.fakes.securityScope->grants = true;  // as where access is scoped, so that replacement stops it
  panels.answerOpen({f.dir.folderUrl("docs")});
  model->add({f.dir.url("docs/b.txt")}, {});
  QCOMPARE(panels.openRequests.size(), size_t(1));
  QTRY_VERIFY(!model->busy());
  const auto second = AppModelTesting::grant(*model, f.dir.path("docs"));
  QVERIFY(!(second->identity == first->identity));
  QVERIFY(second->scoped);
  QVERIFY(f.fakes.securityScope->stopped.empty());  // the first grant was not scoped
  // The batch keeps its earlier record and takes the new file.
  QCOMPARE(model->files().size(), size_t(2));

  // Granting the same folder again stops the scoped access of the grant it replaces.
  std::filesystem::rename(f.dir.path("docs"), f.dir.path("docs-older"));
  f.dir.write("docs/c.txt");
  panels.answerOpen({f.dir.folderUrl("docs")});
  model->add({f.dir.url("docs/c.txt")}, {});
  QTRY_VERIFY(!model->busy());
  // Three grants were made for this path but only one stop is expected: the first was unscoped,
  // the second was scoped and has just been replaced, and the third is still in use.
  QCOMPARE(f.fakes.securityScope->stopped.size(), size_t(1));
  QCOMPARE(f.fakes.securityScope->stopped[0].path(), f.dir.path("docs"));
  VELOTRIM_WAIT_IDLE(*model);
}

void AppModelFoldersTest::importNotices() {
  ModelFixture f;
  for (int i = 0; i < 10; ++i) f.dir.write("ten/f" + std::to_string(i) + ".txt");
  for (int i = 0; i < 3; ++i) f.dir.write("three/g" + std::to_string(i) + ".txt");
  f.dir.write("odd/ok.txt");
  f.dir.write("odd/.hidden");
  ::symlink(f.dir.path("odd/ok.txt").c_str(), f.dir.path("odd/link.txt").c_str());
  auto model = f.make();
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("ten"));
  QCOMPARE(model->importDetails(), QString());
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("three"));
  // The notice counts the whole batch, not the last import: 10 files plus 3 gives 13.
  QCOMPARE(model->notice(), QStringLiteral("13 files · naturally sorted by name"));
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("odd"));
  QCOMPARE(model->files().size(), size_t(14));
  QCOMPARE(model->notice(), QStringLiteral("14 files added. Some unsupported items were skipped."));
  // The link is named in the details, while the hidden file is passed over without a mention: the
  // absence of a line break shows that there is just one entry.
  QVERIFY(model->importDetails().startsWith(QStringLiteral("link.txt: ")));
  QVERIFY(!model->importDetails().contains(u'\n'));
}

void AppModelFoldersTest::drops() {
  ModelFixture f;
  f.dir.write("docs/a.txt");
  auto model = f.make();

  // Refused while batch controls are disabled.
  model->setShowTutorial(true);
  QVERIFY(!model->receiveDrop(QList<QUrl>{QUrl::fromLocalFile(qs(f.dir.path("docs/a.txt")))}));
  model->setShowTutorial(false);
  AppModelTesting::setBusy(*model, true);
  QVERIFY(!model->receiveDrop(QList<QUrl>{}));
  AppModelTesting::setBusy(*model, false);
  // Gives work that a refused drop might have queued time to run, so the empty notice shows that
  // nothing was started.
  QTest::qWait(20);
  QCOMPARE(model->notice(), QString());

  // A dropped folder needs itself.
  auto& panels = *f.fakes.panels;
  panels.answerOpen({f.dir.folderUrl("docs")});
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(qs(f.dir.path("docs")) + u'/')});
  QVERIFY(model->receiveDrop(&data));
  // The model is not yet busy right after the drop, so waiting for that flag alone could succeed
  // before the import begins. The notice must also have moved past both its empty and its
  // in-progress text.
  QTRY_VERIFY(!model->busy() && !model->notice().isEmpty() && model->notice() != u"Adding files…");
  QCOMPARE(panels.openRequests.size(), size_t(1));
  QCOMPARE(panels.openRequests[0].title, QStringLiteral("Allow access to docs"));
  QCOMPARE(model->files().size(), size_t(1));

  // A drop that gives no file URL imports nothing and reports the batch's size.
  QMimeData text;
  text.setText(QStringLiteral("hello"));
  // The drop is accepted whatever it carries; that it holds no files only shows in the result.
  QVERIFY(model->receiveDrop(&text));
  QTRY_VERIFY(!model->busy() && model->notice() == u"1 file · naturally sorted by name");
  QCOMPARE(model->files().size(), size_t(1));
  VELOTRIM_WAIT_IDLE(*model);
}

void AppModelFoldersTest::missingItemIsRefused() {
  ModelFixture f;
  auto model = f.make();
  // The item is checked before a panel or an import starts, so the error is there as soon as add
  // returns.
  model->add({f.dir.url("gone.txt")}, {});
  QCOMPARE(model->error(), QStringLiteral("gone.txt is missing or unavailable. No files were added."));
  QVERIFY(!model->busy());
  model->setError(std::nullopt);
  // Passing the folder as chosen too takes the other route: the folder check fails, with its own
  // message, and still no panel opens.
  model->add({f.dir.folderUrl("nowhere")}, {f.dir.folderUrl("nowhere")});
  QCOMPARE(model->error(), QStringLiteral("The containing folder is missing or is a symbolic link."));
  QVERIFY(f.fakes.panels->openRequests.empty());
}

void AppModelFoldersTest::removeSelected() {
  ModelFixture f;
  f.dir.write("docs/a.txt");
  f.dir.write("docs/b.txt");
  f.dir.write("docs/c.txt");
  auto model = f.make();
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("docs"));
  // Clears the import's notice, so that an empty one afterwards proves the call without a
  // selection did nothing.
  AppModelTesting::setNotice(*model, QString());
  model->removeSelected();  // nothing selected
  QCOMPARE(model->notice(), QString());
  // Selection is by path. One entry matches and the other is ignored, so 3 files become 2 and the
  // rest keep their order.
  model->setSelection({qs(f.dir.path("docs/b.txt")), QStringLiteral("/not/in/the/batch.txt")});
  model->removeSelected();
  QCOMPARE(model->files().size(), size_t(2));
  QCOMPARE(model->files()[0].name(), std::string("a.txt"));
  QCOMPARE(model->files()[1].name(), std::string("c.txt"));
  QVERIFY(model->selection().isEmpty());
  QCOMPARE(model->notice(), QStringLiteral("Selection removed from this batch. Files on disk are unchanged."));
  QVERIFY(exists(f.dir.path("docs/b.txt")));
  // A selection that matches no file still clears and still reports.
  AppModelTesting::setNotice(*model, QString());
  model->setSelection({QStringLiteral("/elsewhere.txt")});
  model->removeSelected();
  QCOMPARE(model->files().size(), size_t(2));
  QVERIFY(model->selection().isEmpty());
  QCOMPARE(model->notice(), QStringLiteral("Selection removed from this batch. Files on disk are unchanged."));
  VELOTRIM_WAIT_IDLE(*model);
  // The preview was computed again for the remaining files, one row for each.
  QCOMPARE(model->rows().size(), size_t(2));
}

// Supplies main and runs the private slots. The moc output is included below because a class with
// Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(AppModelFoldersTest)
#include "app_model_folders_test.moc"
