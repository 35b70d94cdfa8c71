// Spreadsheet text taken from edits, the pasteboard and files; and the two exported reports.

#include <QDir>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

// Follows spreadsheet text into the model and HTML reports out of it. Edits, pastes and files
// share a limit of 4 MiB, and a refused input sets mappingInputError() while the previous text
// stays. The panels and the pasteboard are fakes whose answers must be set before the call that
// uses them, whereas files, links and permissions are real ones in the fixture's folder. An export
// reports through notice() on success and error() on failure, and the tests list the folders
// afterwards to show that nothing else was left there.
class AppModelSpreadsheetTest : public QObject {
  Q_OBJECT

 private slots:
  void textLimitCountsUtf8Bytes_data();
  void textLimitCountsUtf8Bytes();
  void pasteReplacesTheWholeText();
  void loadSetsFormatFromExtension_data();
  void loadSetsFormatFromExtension();
  void failedLoadKeepsTheText();
  void exportDraftPreview();
  void exportReceiptAfterRename();
  void exportReplacesWhatStandsAtTheName_data();
  void exportReplacesWhatStandsAtTheName();
  void exportNeedsAReport();
  void exportWriteFailure_data();
  void exportWriteFailure();
};

namespace {
// Edits and pastes share this message; a file that is too large gets the "Spreadsheet not loaded."
// wording instead.
const QString tooLarge = QStringLiteral(
    "This text exceeds 4 MiB and was not loaded. Edit or clear the text, or open a smaller spreadsheet.");
}

void AppModelSpreadsheetTest::textLimitCountsUtf8Bytes_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("accepted");
  // 4 MiB is 4 x 1,048,576 = 4,194,304 bytes, and an ASCII letter takes one.
  const QString ascii(4'194'304, u'a');
  QTest::newRow("ascii/exactly-4-MiB") << ascii << true;
  QTest::newRow("ascii/one-byte-more") << ascii + u'a' << false;
  // This letter takes two bytes in UTF-8, so 2,097,152 of them fill the limit exactly.
  QTest::newRow("two-byte/at-limit") << QString(2'097'152, QChar(0x00E9)) << true;
  // One more letter makes 4,194,306 bytes. The text has just 2,097,153 QString units, so a limit
  // on its length would wrongly let it through.
  QTest::newRow("two-byte/one-letter-more") << QString(2'097'153, QChar(0x00E9)) << false;
  QString emoji;
  // Each emoji takes four bytes, and 1,048,576 of them come to exactly 4,194,304.
  for (int i = 0; i < 1'048'576; ++i) emoji += QStringLiteral("😀");
  QTest::newRow("four-byte/at-limit") << emoji << true;
  QTest::newRow("four-byte/one-byte-more") << emoji + u'a' << false;
}

void AppModelSpreadsheetTest::textLimitCountsUtf8Bytes() {
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  // Checks the row itself against Qt's own encoding, so a miscounted row fails here and is not
  // blamed on the model.
  QCOMPARE(text.toUtf8().size() <= 4'194'304, accepted);
  ModelFixture f;
  auto model = f.make();
  // Gives the model a text to fall back on, so that a refusal can be told from a text that was
  // emptied.
  model->updateMappingText(QStringLiteral("a.txt,b.txt"));
  model->updateMappingText(text);
  QCOMPARE(model->mappingText(), accepted ? text : QStringLiteral("a.txt,b.txt"));
  QCOMPARE(model->mappingInputError(), accepted ? std::nullopt : std::optional(tooLarge));
  QVERIFY(model->previewing());
  VELOTRIM_WAIT_IDLE(*model);
}

void AppModelSpreadsheetTest::pasteReplacesTheWholeText() {
  ModelFixture f;
  auto model = f.make();
  model->editSpreadsheet();
  model->updateMappingText(QStringLiteral("old.txt,new.txt"));
  // Moved away from automatic so that the reset made by a paste is visible.
  model->setMappingFormat(MappingFormat::tsv);
  f.fakes.pasteboard->contents = QStringLiteral("a.txt\tb.txt");
  model->pasteMapping();
  QCOMPARE(model->mappingText(), QStringLiteral("a.txt\tb.txt"));
  QCOMPARE(model->mappingFormat(), MappingFormat::automatic);
  QCOMPARE(model->mappingInputError(), std::nullopt);
  // An over-large paste is refused like an edit.
  f.fakes.pasteboard->contents = QString(4'194'305, u'x');
  // One byte over the limit. The earlier text stays, and the error set here remains through the
  // refused calls that follow.
  model->pasteMapping();
  QCOMPARE(model->mappingInputError(), tooLarge);
  QCOMPARE(model->mappingText(), QStringLiteral("a.txt\tb.txt"));
  // The text actions work inside the open editor, but not while busy.
  AppModelTesting::setBusy(*model, true);
  f.fakes.pasteboard->contents = QStringLiteral("c,d");
  model->pasteMapping();
  model->updateMappingText(QStringLiteral("e,f"));
  model->openMappingFile();
  QCOMPARE(model->mappingText(), QStringLiteral("a.txt\tb.txt"));
  // Under busy the file action stops before it even asks for a file.
  QVERIFY(f.fakes.panels->openRequests.empty());
  AppModelTesting::setBusy(*model, false);

  // Clearing waits for the editor to close, then empties the text but keeps the mode.
  model->clear();
  // The editor has been open since editSpreadsheet(), so this first clear() was refused.
  QCOMPARE(model->mappingText(), QStringLiteral("a.txt\tb.txt"));
  model->setShowMappingEditor(false);
  model->clear();
  QCOMPARE(model->mappingText(), QString());
  // The error from the over-large paste had lasted until this clear().
  QCOMPARE(model->mappingInputError(), std::nullopt);
  QCOMPARE(model->mode(), RenameMode::spreadsheet);
  QVERIFY(!model->previewing());
  // Gives a preview left over from the earlier edits time to publish diagnostics, which it must
  // not do.
  QTest::qWait(200);
  QVERIFY(model->mappingDiagnostics().empty());
}

// The extension decides the format regardless of capitals; any other ending, or none, leaves it to
// automatic detection.
void AppModelSpreadsheetTest::loadSetsFormatFromExtension_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("format");
  QTest::newRow("extension/csv") << "map.csv" << int(MappingFormat::csv);
  QTest::newRow("extension/TSV-capitals") << "map.TSV" << int(MappingFormat::tsv);
  QTest::newRow("extension/Csv-mixed") << "map.Csv" << int(MappingFormat::csv);
  QTest::newRow("extension/txt") << "map.txt" << int(MappingFormat::automatic);
  QTest::newRow("extension/none") << "mapping" << int(MappingFormat::automatic);
}

void AppModelSpreadsheetTest::loadSetsFormatFromExtension() {
  QFETCH(QString, name);
  QFETCH(int, format);
  ModelFixture f;
  const std::string separator = format == int(MappingFormat::tsv) ? "\t" : ",";
  // A header line and one mapping, with accented letters that come through intact only if the file
  // is read as UTF-8.
  const std::string content = "old_name" + separator + "new_name\nr\u00E9sum\u00E9.txt" + separator + "cv.txt\n";
  f.dir.write(name.toStdString(), content);
  auto model = f.make();
  // The csv and automatic rows need the load to override this setting.
  model->setMappingFormat(MappingFormat::tsv);
  f.fakes.panels->answerOpen({f.dir.url(name.toStdString())});
  model->openMappingFile();
  const platform::OpenPanel& panel = f.fakes.panels->openRequests.at(0);
  QCOMPARE(panel.title, QStringLiteral("Open a filename spreadsheet"));
  QCOMPARE(panel.prompt, QStringLiteral("Open spreadsheet"));
  QCOMPARE(panel.message, QStringLiteral("Choose UTF-8 CSV or TSV, up to 4 MiB and 5,000 mappings. Include full "
                                         "filenames with their original extensions."));
  QVERIFY(panel.canChooseFiles && !panel.canChooseDirectories && !panel.allowsMultipleSelection);
  // A successful load also switches from rules to spreadsheet mode.
  QCOMPARE(model->mode(), RenameMode::spreadsheet);
  QCOMPARE(model->mappingText(), QString::fromStdString(content));
  QCOMPARE(int(model->mappingFormat()), format);
  QCOMPARE(model->mappingInputError(), std::nullopt);
  VELOTRIM_WAIT_IDLE(*model);
  // The text has two lines, but the header is not counted as a mapping.
  QCOMPARE(model->mappingCount(), 1);
}

void AppModelSpreadsheetTest::failedLoadKeepsTheText() {
  ModelFixture f;
  auto model = f.make();
  model->updateMappingText(QStringLiteral("a.txt,b.txt"));
  model->setMappingFormat(MappingFormat::csv);
  // One byte more than the limit, which applies to files as it does to typed text.
  f.dir.write("big.csv", std::string(4'194'305, 'a'));
  // A file that cannot be found and one that is too large fail for different reasons, so just the
  // shared start and end of the message are compared.
  for (const char* name : {"missing.csv", "big.csv"}) {
    model->loadMapping(f.dir.url(name));
    QVERIFY(model->mappingInputError().has_value());
    QVERIFY2(model->mappingInputError()->startsWith(QStringLiteral("Spreadsheet not loaded. ")),
             qPrintable(*model->mappingInputError()));
    QVERIFY(model->mappingInputError()->endsWith(
        QStringLiteral(" Edit or clear the existing text, or open another file.")));
    QCOMPARE(model->mappingText(), QStringLiteral("a.txt,b.txt"));
    // Unlike a successful load, a failed one does not switch to spreadsheet mode.
    QCOMPARE(model->mode(), RenameMode::rules);
    QCOMPARE(model->mappingFormat(), MappingFormat::csv);
  }
  // A cancelled panel loads nothing.
  f.fakes.panels->cancelOpen();
  // Cancelling is not a failure: the text stays as it is and the model remains in use.
  model->openMappingFile();
  QCOMPARE(model->mappingText(), QStringLiteral("a.txt,b.txt"));
  VELOTRIM_WAIT_IDLE(*model);
}

void AppModelSpreadsheetTest::exportDraftPreview() {
  ModelFixture f;
  f.dir.write("docs/photo one.jpg");
  // A file already stands at the destination, so the export has to replace its content and not add
  // to it.
  f.dir.write("out/preview.html", "old content");
  auto model = f.make();
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("docs"));
  QVERIFY(model->previewReport().has_value());
  // The answer must be waiting before exportReport() asks where to save.
  f.fakes.panels->answerSave(f.dir.url("out/preview.html"));
  model->exportReport(false);
  const platform::SavePanel& panel = f.fakes.panels->saveRequests.at(0);
  QCOMPARE(panel.title, QStringLiteral("Export draft preview"));
  QCOMPARE(panel.nameFieldValue, QStringLiteral("Velotrim-draft-preview.html"));
  QCOMPARE(panel.message, QStringLiteral("This standalone HTML report includes filenames, without folder paths "
                                         "or file contents. Share it deliberately."));
  QVERIFY(panel.canCreateDirectories);
  QCOMPARE(model->error(), std::nullopt);
  QCOMPARE(model->notice(), QStringLiteral("Draft preview saved. No files were renamed by this export."));
  const std::string html = readFile(f.dir.path("out/preview.html"));
  // The report names the file from the batch, and the next check shows that none of the previous
  // content survived.
  QVERIFY(html.find("photo one.jpg") != std::string::npos);
  QVERIFY(html.find("old content") == std::string::npos);
  // Written through a temporary file renamed over the destination: nothing else is left.
  QCOMPARE(QDir(qs(f.dir.path("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList{QStringLiteral("preview.html")});

  // A cancelled panel writes nothing and says nothing.
  AppModelTesting::setNotice(*model, QString());
  // The notice was emptied just before, so the text of the successful export cannot be taken for a
  // new one.
  f.fakes.panels->cancelSave();
  model->exportReport(false);
  QCOMPARE(model->notice(), QString());
}

// The argument true asks for the receipt of the last completed batch, which exists once the rename
// has finished.
void AppModelSpreadsheetTest::exportReceiptAfterRename() {
  ModelFixture f;
  f.dir.write("docs/a.txt");
  auto model = f.make();
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("docs"));
  RenameRules rules;
  rules.suffix = "-done";
  model->setRules(rules);
  VELOTRIM_WAIT_IDLE(*model);
  model->rename();
  QTRY_VERIFY(!model->busy());
  QVERIFY(model->completedReport().has_value());
  f.fakes.panels->answerSave(f.dir.url("receipt.html"));
  model->exportReport(true);
  QCOMPARE(f.fakes.panels->saveRequests.at(0).title, QStringLiteral("Export last rename receipt"));
  QCOMPARE(f.fakes.panels->saveRequests.at(0).nameFieldValue, QStringLiteral("Velotrim-rename-receipt.html"));
  QCOMPARE(model->notice(), QStringLiteral("Rename receipt saved. It records the last completed batch."));
  // The suffix goes before the extension, so a.txt is recorded as a-done.txt.
  QVERIFY(readFile(f.dir.path("receipt.html")).find("a-done.txt") != std::string::npos);

  // Undone by another model meanwhile: the receipt export re-reads the journal and offers nothing.
  {
    auto other = f.make();
    // The second model has not added the folder itself, so an answer is ready in case it asks for
    // access.
    f.fakes.panels->answerOpen({f.dir.folderUrl("docs")});
    other->undoLastBatch();
    QTRY_VERIFY(!other->busy());
    // Both models work from the fixture's journal, so this undo uses up the batch that the first
    // model still remembers.
    QCOMPARE(other->undoCount(), 0);
  }
  // The first model has not looked at the journal since the undo and still holds its old report.
  QVERIFY(model->completedReport().has_value());
  // Removes the request from the earlier receipt, so that an empty list below means no panel was
  // opened this time.
  f.fakes.panels->saveRequests.clear();
  model->exportReport(true);
  QVERIFY(f.fakes.panels->saveRequests.empty());
  QCOMPARE(model->completedReport(), std::nullopt);
}

// With nothing to report, either export stops before the panel and leaves both the notice and the
// error unset.
void AppModelSpreadsheetTest::exportNeedsAReport() {
  ModelFixture f;
  auto model = f.make();
  model->exportReport(false);  // empty batch
  model->exportReport(true);   // no completed batch
  QVERIFY(f.fakes.panels->saveRequests.empty());
  QCOMPARE(model->notice(), QString());
  QCOMPARE(model->error(), std::nullopt);
}

void AppModelSpreadsheetTest::exportReplacesWhatStandsAtTheName_data() {
  QTest::addColumn<QString>("destination");
  QTest::addColumn<int>("mode");      // of the file standing there
  QTest::addColumn<int>("newMode");   // of the report that replaces it
  QTest::newRow("name/fresh") << "fresh" << 0 << 0;
  QTest::newRow("name/regular file") << "file" << 0640 << 0640;
  QTest::newRow("name/set-user-ID file") << "file" << 04750 << 0750;
  QTest::newRow("name/set-group-ID, sticky file") << "file" << 03664 << 0664;
  QTest::newRow("link/to a file elsewhere") << "link to file" << 0 << 0;
  QTest::newRow("link/to a folder elsewhere") << "link to folder" << 0 << 0;
  QTest::newRow("link/dangling") << "dangling link" << 0 << 0;
}

// The chosen name gets the report as a regular file of its own; a link standing there is replaced
// and whatever it pointed at, in a folder the user never chose, keeps its bytes. A replaced file
// passes on its permissions, never its set-ID or sticky bits; the temporary file on the way is
// never one of the ".velotrim-" names that users are told to leave alone.
void AppModelSpreadsheetTest::exportReplacesWhatStandsAtTheName() {
  QFETCH(QString, destination);
  QFETCH(int, mode);
  QFETCH(int, newMode);
  ModelFixture f;
  f.dir.write("docs/photo one.jpg");
  f.dir.mkdir("out");
  const std::string target = f.dir.path("out/report.html");
  const std::string elsewhere = f.dir.write("elsewhere/kept.html", "kept bytes");
  if (destination == u"file") {
    f.dir.write("out/report.html", "old content");
    QCOMPARE(::chmod(target.c_str(), static_cast<mode_t>(mode)), 0);
  } else if (destination == u"link to file") {
    QCOMPARE(::symlink(elsewhere.c_str(), target.c_str()), 0);
  } else if (destination == u"link to folder") {
    QCOMPARE(::symlink(f.dir.path("elsewhere").c_str(), target.c_str()), 0);
  } else if (destination == u"dangling link") {
    QCOMPARE(::symlink(f.dir.path("elsewhere/missing.html").c_str(), target.c_str()), 0);
  }
  auto model = f.make();
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("docs"));
  f.fakes.panels->answerSave(f.dir.url("out/report.html"));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  QVERIFY(watch >= 0);
  QVERIFY(::inotify_add_watch(watch, f.dir.path("out").c_str(), IN_CREATE) >= 0);
  model->exportReport(false);
  QStringList created;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      created.push_back(QString::fromUtf8(event->name));
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  QCOMPARE(created.size(), 1);
  QVERIFY2(created.front().startsWith(u'.') && !created.front().startsWith(QStringLiteral(".velotrim")),
           qPrintable(created.front()));

  QCOMPARE(model->error(), std::nullopt);
  QCOMPARE(model->notice(), QStringLiteral("Draft preview saved. No files were renamed by this export."));
  struct stat status {};
  QCOMPARE(::lstat(target.c_str(), &status), 0);
  QVERIFY(S_ISREG(status.st_mode));
  if (destination == u"file") QCOMPARE(status.st_mode & 07777, static_cast<mode_t>(newMode));
  const std::string html = readFile(target);
  QVERIFY(html.find("photo one.jpg") != std::string::npos);
  QVERIFY(html.find("old content") == std::string::npos);
  // Nothing was written beside it, nor anywhere the link led.
  QCOMPARE(QDir(qs(f.dir.path("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList{QStringLiteral("report.html")});
  QCOMPARE(readFile(elsewhere), std::string("kept bytes"));
  QCOMPARE(QDir(qs(f.dir.path("elsewhere"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList{QStringLiteral("kept.html")});
}

// One row has no folder to write into, the other has a folder where the file should go. The
// message quotes just the file's name, followed by the system's own reason.
void AppModelSpreadsheetTest::exportWriteFailure_data() {
  QTest::addColumn<QString>("destination");
  QTest::addColumn<QString>("error");
  QTest::newRow("folder/missing") << "no-such-folder/report.html"
                                  << "The report could not be saved: The file “report.html” could not be saved: No "
                                     "such file or directory.";
  QTest::newRow("name/is a folder") << "report.html"
                                    << "The report could not be saved: The file “report.html” could not be saved: Is a "
                                       "directory.";
}

void AppModelSpreadsheetTest::exportWriteFailure() {
  QFETCH(QString, destination);
  QFETCH(QString, error);
  ModelFixture f;
  f.dir.write("docs/a.txt");
  // Makes report.html a folder that is not empty. It exists in both rows but is the destination in
  // the second.
  f.dir.write("report.html/inside.txt", "inside");
  auto model = f.make();
  VELOTRIM_ADD_FOLDER(f, *model, f.dir.folderUrl("docs"));
  // The listing is taken just before the export, so comparing it afterwards shows both additions
  // and losses.
  const QStringList before = QDir(qs(f.dir.path())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  f.fakes.panels->answerSave(f.dir.url(destination.toStdString()));
  model->exportReport(false);
  QCOMPARE(model->error(), std::optional<QString>(error));
  // The notice is still the one from adding the folder, as a failed export speaks through error()
  // alone.
  QCOMPARE(model->notice(), QStringLiteral("1 file · naturally sorted by name"));
  // Nothing was created, and no temporary file is left behind.
  QVERIFY(!exists(f.dir.path("no-such-folder")));
  QCOMPARE(QDir(qs(f.dir.path())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
  // The folder standing at the chosen name was neither replaced nor emptied.
  QCOMPARE(readFile(f.dir.path("report.html/inside.txt")), std::string("inside"));
}

QTEST_MAIN(AppModelSpreadsheetTest)
#include "app_model_spreadsheet_test.moc"
