#include "model/app_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>

#include "platform/filesystem.h"
#include "platform/qt_platform.h"
#include "platform/replacing_write.h"
#include "velotrim/error.h"
#include "velotrim/file_import.h"
#include "velotrim/rename_preview.h"
#include "velotrim/uuid.h"
#include "text.h"

namespace velotrim {

// Must stay the inverse of renameModeFromRawValue: a mode written as text here has to be read back
// as the same mode there. A mode other than rules yields "spreadsheet".
std::string_view rawValue(RenameMode mode) {
  return mode == RenameMode::rules ? "rules" : "spreadsheet";
}

// The match is exact and case-sensitive, so "Rules" or an empty string gives nullopt and the
// caller must choose a fallback.
std::optional<RenameMode> renameModeFromRawValue(std::string_view raw) {
  if (raw == "rules") return RenameMode::rules;
  if (raw == "spreadsheet") return RenameMode::spreadsheet;
  return std::nullopt;
}

namespace {

// The import notice in add() spells this limit out as "5,000", so the two have to change together.
constexpr int64_t maximumFiles = 5'000;
// Quiet time before a preview starts. Changes closer together than this cancel each other's runs,
// so a burst of typing costs one computation.
constexpr int previewDelayMs = 120;

// The user-facing description of anything a core or platform call threw.
QString describe(const std::exception& error) {
  // Core errors carry a localized description, which is preferred; other exceptions fall back to
  // what(), read in the local 8-bit encoding.
  if (auto known = dynamic_cast<const Error*>(&error)) return qs(known->localizedDescription());
  return QString::fromLocal8Bit(error.what());
}

// Turns exceptions into a message: nullopt means the call succeeded. Background tasks run inside
// it so that a failure comes back as an ordinary result and not as an exception rethrown on the
// main thread. Whatever the function changed before it threw stays changed.
template <typename Function>
std::optional<QString> failureOf(Function&& function) {
  try {
    function();
    return std::nullopt;
  } catch (const std::exception& error) {
    return describe(error);
  } catch (...) {
    return QStringLiteral("An unexpected error occurred.");
  }
}

// The number of bytes the text takes in UTF-8, without building the encoded copy.
qsizetype utf8Length(const QString& text) {
  // Counts by UTF-16 unit: "a" adds 1, "é" adds 2, "€" adds 3, and an emoji stored as a surrogate
  // pair adds 4 for its two units. "a€" therefore gives 4.
  qsizetype length = 0;
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t unit = text[i].unicode();
    if (unit < 0x80) {
      length += 1;
    } else if (unit < 0x800) {
      // The pair is tested before the three-byte case because both halves lie above 0x800 and
      // would otherwise add 6. The bound on i + 1 keeps a high surrogate at the very end from
      // reading past the text; it counts as 3.
      length += 2;
    } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
      length += 4;
      // Skips the low surrogate, which the 4 bytes already cover.
      ++i;
    } else {
      length += 3;
    }
  }
  return length;
}

// The first `count` user-perceived characters.
QString leadingCharacters(const QString& text, int count) {
  // Cuts on grapheme boundaries, so an accent or a joined emoji is not split from its base as a
  // cut by QChar count could do.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  for (int i = 0; i < count; ++i) {
    const qsizetype next = finder.toNextBoundary();
    // No further boundary means the text has fewer than count characters, so it is returned whole.
    if (next < 0) return text;
    end = next;
  }
  return text.left(end);
}

// Only a count of exactly 1 takes the singular: "1 file", but "0 files" and "2 files".
QString counted(int64_t count, const char* singular, const char* plural) {
  return QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? singular : plural);
}

// Runs body(begin, end) over [0, count) in chunks on the thread pool and returns when all are
// done. One core is left to the main thread, so that the window stays responsive.
template <typename Body>
void forChunks(size_t count, const Body& body) {
  // idealThreadCount can be 1, so the result is held at 1 or more; the division below depends on
  // that.
  const size_t workers = static_cast<size_t>(std::max(1, QThread::idealThreadCount() - 1));
  // Rounds up so that the chunks cover the whole count, with a floor of 256 items so that small
  // batches are not split finely. With 7 workers, 5,000 items give chunks of 715 and seven ranges;
  // 1,000 items give 143, raised to 256, and four ranges.
  const size_t chunk = std::max<size_t>(256, (count + workers - 1) / std::max<size_t>(workers, 1));
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t begin = 0; begin < count; begin += chunk) ranges.emplace_back(begin, std::min(count, begin + chunk));
  // A single range runs directly on the calling thread, with no pool overhead. An empty range
  // never reaches body.
  if (ranges.size() <= 1) {
    if (count > 0) body(0, count);
    return;
  }
  // The ranges do not overlap, so body may write to its own indexes without locking; anything
  // shared between chunks needs its own synchronisation. Capturing body by reference works because
  // the call blocks until the last chunk is done.
  QtConcurrent::blockingMap(ranges, [&body](const std::pair<size_t, size_t>& range) { body(range.first, range.second); });
}

// Calls done(result) on the context's thread once the background work has finished, always from
// the event loop (never inside the caller, however fast the work was), and never after the
// context is gone.
template <typename T, typename Done>
void whenFinished(QObject* context, QFuture<T> future, Done done) {
  // The context owns the watcher. Destroying the context destroys the watcher and its connection,
  // which is what keeps done from running afterwards.
  auto watcher = new QFutureWatcher<T>(context);
  // Connected before setFuture, since a future that has already finished could otherwise report
  // before anyone listens.
  QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                   [watcher, done = std::move(done)]() mutable {
                     // The watcher is still emitting its signal here, so it is deleted later from
                     // the event loop and not on the spot.
                     watcher->deleteLater();
                     done(watcher->result());
                   });
  watcher->setFuture(std::move(future));
}

// Creates a file that must not exist yet and writes all of it.
void writeNewFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  // NewOnly makes open fail when the file exists, so nothing is overwritten. The size comparison
  // catches a short write, and flush brings out errors that buffering would hide until the file
  // closes.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(content) != content.size() ||
      !file.flush()) {
    throw platform::PlatformError("The file “" + QFileInfo(path).fileName().toStdString() +
                                  "” could not be saved: " + file.errorString().toStdString() + ".");
  }
}

}  // namespace

// Cancellation token for one preview run, shared by the model and the callbacks of that run.
// Replacing previewTask_ does not cancel the old run by itself; its flag has to be set first.
struct AppModel::PreviewTask {
  bool cancelled = false;  // read and written on the main thread only
};

// A copy of the state that decides the new names, taken on the main thread, so the worker reads no
// model fields. The order of the members matters: refreshPreview fills them by position.
struct AppModel::PreviewInput {
  std::vector<FileRecord> files;
  RenameRules rules;
  RenameMode mode = RenameMode::rules;
  QString mappingText;
  MappingFormat mappingFormat = MappingFormat::automatic;
  bool checkWindows = false;
  std::optional<QString> mappingInputError;
};

// Result of one preview run, handed to the main thread as a whole so that rows, counts and
// diagnostics belong to the same input.
struct AppModel::PreviewOutput {
  std::vector<PreviewRow> rows;
  std::vector<MappingDiagnostic> diagnostics;
  int64_t count = 0;
  int64_t changed = 0;
  int64_t conflicts = 0;
};

// ---------------------------------------------------------------------------------------------
// Start-up and journal state

AppModel::AppModel(std::optional<Url> directory, std::shared_ptr<platform::UserDefaults> defaults,
                   platform::Platform platform, QObject* parent)
    : QObject(parent), platform_(std::move(platform)) {
  // Read before the engine is built, because the demo flag decides which journal folder the engine
  // opens.
  isDemo_ = platform_.environment->arguments().contains(QStringLiteral("--demo"));
  defaults_ = std::move(defaults);

  auto fail = [this](const QString& description) {
    setError(QStringLiteral("Velotrim cannot start safely: ") + description);
  };
  const auto engineFailure = failureOf([&] {
    const Url base = directory ? *directory
                               : platform_.paths->applicationSupportDirectory().appending("Velotrim", true);
    // Demo runs keep their journal under the demo root, so trying out the demo adds nothing to the
    // journal of real batches.
    const Url journal = isDemo_ ? demoRoot(*platform_.environment, *platform_.paths).appending("Journal", true)
                                : base;
    engine_ = std::make_shared<RenameEngine>(journal);
  });
  // The model stays usable as an object but without an engine: canRename, undo and recovery refuse
  // while engine_ is null. Returning here also skips loading recipes and building the demo.
  if (engineFailure) {
    engine_.reset();
    fail(*engineFailure);
    return;
  }

  // Has to follow the creation of the engine, since it asks the engine for interrupted batches,
  // undo count and last report.
  refreshJournal();

  if (auto data = defaults_->data(platform::savedRecipesKey)) {
    try {
      setSavedRecipes(decodeRecipes(std::string_view(data->constData(), static_cast<size_t>(data->size()))));
    } catch (...) {
      // Undecodable recipes are dropped without a word; the list stays empty.
    }
  }

  if (isDemo_) {
    if (auto demoFailure = failureOf([this] { makeDemo(); })) fail(*demoFailure);
  }
}

AppModel::~AppModel() {
  // A pending preview must not publish into a model that is going away.
  if (previewTask_) previewTask_->cancelled = true;
}

// Reads the journal state anew; called at start, after each rename, undo or recovery, and before a
// receipt is exported. The three queries fail separately, so one unreadable part does not hide the
// others: undo falls back to 0 and the report to none. Without an engine the state becomes false,
// 0 and none.
void AppModel::refreshJournal() {
  bool recovery = false;
  int64_t undo = 0;
  std::optional<RenameReport> report;
  if (engine_) {
    // A journal folder that cannot be examined may hold an interrupted batch: new batches stay
    // refused, and the reason is shown.
    if (auto failure = failureOf([&] { recovery = engine_->hasRecovery(); })) {
      recovery = true;
      setError(*failure);
    }
    try {
      undo = engine_->undoCount();
    } catch (...) {
    }
    try {
      report = engine_->completedReport();
    } catch (...) {
    }
  }
  setHasRecovery(recovery);
  setUndoCount(undo);
  setCompletedReport(std::move(report));
}

// The variable counts only as an absolute path: "/tmp/demo" is used, while "demo" is ignored and
// the folder in the temporary directory is taken. Both the demo journal and the sample folders
// live below this root.
Url AppModel::demoRoot(const platform::ProcessEnvironment& environment, platform::SystemPaths& paths) {
  if (auto root = environment.variable("VELOTRIM_DEMO_ROOT"); root && root->startsWith(u'/'))
    return Url::file(root->toStdString(), true);
  return paths.temporaryDirectory().appending("Velotrim-demo", true);
}

void AppModel::makeDemo() {
  // A new random folder for each run, so writeNewFile, which refuses existing files, does not
  // collide with the samples of an earlier run.
  const Url folder =
      demoRoot(*platform_.environment, *platform_.paths).appending(Uuid::random().string(), true);
  platform::createDirectories(folder.path());
  static const char* const names[] = {
      "Brand direction FINAL.pdf", "brandmark-v6.svg",       "Business Card copy.png",
      "Color palette NEW.pdf",     "Homepage mockup 02.png", "Instagram post final.jpg",
      "Logo lockup FINAL.svg",     "Presentation v12.pdf"};
  for (const char* name : names) {
    writeNewFile(qs(folder.appending(name).path()),
                 QByteArray("Velotrim demonstration file \u2014 ") + QByteArray(name));
  }
  // Goes through the same import as user files, but synchronously and with no existing batch, so
  // the list is in place before the recipe is applied.
  ImportResult result = FileImport::collect({folder}, {}, maximumFiles);
  setFiles(std::move(result.files));
  apply(Recipe::builtIn().front());
  setNotice(QStringLiteral("Demo files \u00B7 safe sample workspace"));
}

// ---------------------------------------------------------------------------------------------
// Setters

#define VELOTRIM_ASSIGN(field, value, signal) \
  do {                                        \
    field = value;                            \
    emit signal();                            \
    emit stateChanged();                      \
  } while (false)

// The shared assignment stores the value first, then emits the field's own signal and then
// stateChanged, so listeners already see the new value. It emits for equal values too. A preview
// is started without comparing the lists.
void AppModel::setFiles(std::vector<FileRecord> value) {
  VELOTRIM_ASSIGN(files_, std::move(value), filesChanged);
  refreshPreview();
}

// The counts are stored before the rows because they have no signal of their own here: a listener
// to rowsChanged that asks for changed() or conflicts() must get the numbers for these rows.
void AppModel::publishRows(std::vector<PreviewRow> value, int64_t changedRows, int64_t blocked) {
  changedCount_ = changedRows;
  conflictCount_ = blocked;
  VELOTRIM_ASSIGN(rows_, std::move(value), rowsChanged);
}

void AppModel::setMode(RenameMode value) {
  // The old value is kept because the assignment emits its signals in either case; the comparison
  // only spares a preview when the mode is the same.
  const RenameMode before = mode_;
  VELOTRIM_ASSIGN(mode_, value, modeChanged);
  if (mode_ != before) refreshPreview();
}

void AppModel::setMappingText(const QString& value) {
  VELOTRIM_ASSIGN(mappingText_, value, mappingTextChanged);
  // New text replaces whatever input failed before. This must precede refreshPreview, which copies
  // the error into its snapshot; in the other order the preview would show the old error and not
  // parse the new text.
  setMappingInputError(std::nullopt);
  refreshPreview();
}

void AppModel::setMappingFormat(MappingFormat value) {
  const MappingFormat before = mappingFormat_;
  VELOTRIM_ASSIGN(mappingFormat_, value, mappingFormatChanged);
  if (mappingFormat_ != before) refreshPreview();
}

void AppModel::setMappingDiagnostics(std::vector<MappingDiagnostic> value) {
  VELOTRIM_ASSIGN(mappingDiagnostics_, std::move(value), mappingDiagnosticsChanged);
}

void AppModel::setMappingCount(int64_t value) { VELOTRIM_ASSIGN(mappingCount_, value, mappingCountChanged); }

// Does not start a preview, unlike the setter for the text. A caller that sets an error must call
// refreshPreview itself for it to reach the diagnostics.
void AppModel::setMappingInputError(const std::optional<QString>& value) {
  VELOTRIM_ASSIGN(mappingInputError_, value, mappingInputErrorChanged);
}

void AppModel::setCheckWindows(bool value) {
  const bool before = checkWindows_;
  VELOTRIM_ASSIGN(checkWindows_, value, checkWindowsChanged);
  if (checkWindows_ != before) refreshPreview();
}

void AppModel::setShowMappingEditor(bool value) {
  VELOTRIM_ASSIGN(showMappingEditor_, value, showMappingEditorChanged);
}

void AppModel::setCompletedReport(std::optional<RenameReport> value) {
  VELOTRIM_ASSIGN(completedReport_, std::move(value), completedReportChanged);
}

void AppModel::setRules(const RenameRules& value) {
  const RenameRules before = rules_;
  VELOTRIM_ASSIGN(rules_, value, rulesChanged);
  // Edited rules no longer match the chosen recipe, so the recipe is deselected. Setting equal
  // rules keeps it. Callers that want a recipe selected must therefore set it after the rules, as
  // apply does.
  if (!(rules_ == before)) {
    setSelectedRecipe(std::nullopt);
    refreshPreview();
  }
}

void AppModel::setSelectedRecipe(const std::optional<Recipe>& value) {
  VELOTRIM_ASSIGN(selectedRecipe_, value, selectedRecipeChanged);
}

void AppModel::setSelection(const QSet<QString>& value) { VELOTRIM_ASSIGN(selection_, value, selectionChanged); }

void AppModel::setSavedRecipes(std::vector<Recipe> value) {
  VELOTRIM_ASSIGN(savedRecipes_, std::move(value), savedRecipesChanged);
}

void AppModel::setBusy(bool value) { VELOTRIM_ASSIGN(busy_, value, busyChanged); }
void AppModel::setMutatingFiles(bool value) { VELOTRIM_ASSIGN(mutatingFiles_, value, mutatingFilesChanged); }
void AppModel::setAuthorizingFolders(bool value) {
  VELOTRIM_ASSIGN(authorizingFolders_, value, authorizingFoldersChanged);
}
void AppModel::setPreviewing(bool value) { VELOTRIM_ASSIGN(previewing_, value, previewingChanged); }
void AppModel::setHasRecovery(bool value) { VELOTRIM_ASSIGN(hasRecovery_, value, hasRecoveryChanged); }
void AppModel::setUndoCount(int64_t value) { VELOTRIM_ASSIGN(undoCount_, value, undoCountChanged); }
void AppModel::setShowConfirmation(bool value) {
  VELOTRIM_ASSIGN(showConfirmation_, value, showConfirmationChanged);
}
void AppModel::setShowSaveRecipe(bool value) { VELOTRIM_ASSIGN(showSaveRecipe_, value, showSaveRecipeChanged); }
void AppModel::setShowTutorial(bool value) { VELOTRIM_ASSIGN(showTutorial_, value, showTutorialChanged); }
void AppModel::setRecipeName(const QString& value) { VELOTRIM_ASSIGN(recipeName_, value, recipeNameChanged); }
void AppModel::setNotice(const QString& value) { VELOTRIM_ASSIGN(notice_, value, noticeChanged); }
void AppModel::setError(const std::optional<QString>& value) { VELOTRIM_ASSIGN(error_, value, errorChanged); }
void AppModel::setImportDetails(const QString& value) {
  VELOTRIM_ASSIGN(importDetails_, value, importDetailsChanged);
}

#undef VELOTRIM_ASSIGN

// ---------------------------------------------------------------------------------------------
// Derived predicates

int64_t AppModel::changed() const { return changedCount_; }
int64_t AppModel::conflicts() const { return conflictCount_; }

// Needs both conditions: a selected recipe whose rules happen to equal the defaults still counts
// as a recipe and not as a fresh start.
bool AppModel::isFresh() const { return !selectedRecipe_ && rules_ == RenameRules(); }

QString AppModel::recipeTitle() const {
  if (selectedRecipe_) return qs(selectedRecipe_->name);
  return isFresh() ? QStringLiteral("Start fresh") : QStringLiteral("Custom rules");
}

// The confirmation is not included, so code that must also wait for it tests showConfirmation_
// separately.
bool AppModel::hasModalEditor() const { return showMappingEditor_ || showSaveRecipe_ || showTutorial_; }

// Leaves out previewing and recovery on purpose of its users: undo may start during a preview, and
// recovery must be able to start while hasRecovery_ is set.
bool AppModel::batchControlsDisabled() const { return busy_ || authorizingFolders_ || hasModalEditor(); }

bool AppModel::canPresentTutorial() const {
  return !batchControlsDisabled() && !hasRecovery_ && !showConfirmation_ && !error_;
}

// The gate for changing names on disk. Requires an engine, a finished preview with one row per
// file, no problem in any row and at least one real change. previewing_ turns true as soon as an
// input changes, so rows computed from older input do not pass. Mapping diagnostics block only in
// spreadsheet mode.
bool AppModel::canRename() const {
  return engine_ && !batchControlsDisabled() && !previewing_ && !hasRecovery_ &&
         (mode_ == RenameMode::rules || mappingDiagnostics_.empty()) && conflicts() == 0 && changed() != 0 &&
         rows_.size() == files_.size();
}

// Weaker than canRename: conflicts, diagnostics or a lack of changes do not prevent a draft
// report, which can then document them.
bool AppModel::hasPreviewReport() const {
  return !batchControlsDisabled() && !previewing_ && !hasRecovery_ && !files_.empty() &&
         rows_.size() == files_.size();
}

std::optional<RenameReport> AppModel::previewReport() const {
  if (!hasPreviewReport()) return std::nullopt;
  // Diagnostics belong to the mapping, so in rules mode the report is given 0 issues even if some
  // are still stored.
  const int64_t issues =
      mode_ == RenameMode::spreadsheet ? static_cast<int64_t>(mappingDiagnostics_.size()) : 0;
  return RenameReport::draft(rows_, issues, checkWindows_);
}

// ---------------------------------------------------------------------------------------------
// Preview

void AppModel::refreshPreview() {
  // Makes the earlier run stale before a new one is registered. If three edits come 50 ms apart,
  // the first two are cancelled before their 120 ms have passed and only the third is computed.
  if (previewTask_) previewTask_->cancelled = true;
  // Set at once and not when the timer fires, so that renaming is blocked during the delay as
  // well.
  setPreviewing(true);
  // Copied now, on the main thread. Later changes do not reach this snapshot; their setters call
  // this method again and replace the run.
  auto input = std::make_shared<const PreviewInput>(PreviewInput{
      files_, rules_, mode_, mappingText_, mappingFormat_, checkWindows_, mappingInputError_});
  auto task = std::make_shared<PreviewTask>();
  previewTask_ = task;

  QTimer::singleShot(previewDelayMs, this, [this, task, input] {
    // Checked here to skip needless work, and again on completion because the run can become stale
    // while it computes.
    if (task->cancelled) return;
    // Once started the computation runs to its end; only its result is dropped when stale.
    whenFinished(this, QtConcurrent::run([input] { return std::make_shared<PreviewOutput>(computePreview(*input)); }),
                 [this, task](std::shared_ptr<PreviewOutput> output) {
                   // A stale run must also leave previewing_ alone: either a newer run will clear
                   // it, or clear() has already done so.
                   if (task->cancelled) return;
                   publishRows(std::move(output->rows), output->changed, output->conflicts);
                   setMappingDiagnostics(std::move(output->diagnostics));
                   setMappingCount(output->count);
                   // Comes last, because it opens the gate in canRename; by then rows, counts and
                   // diagnostics are in place.
                   setPreviewing(false);
                 });
  });
}

// Runs on a worker and uses nothing but its input, so it needs no lock and must not reach for
// model fields.
AppModel::PreviewOutput AppModel::computePreview(const PreviewInput& input) {
  PreviewOutput output;
  if (input.mode == RenameMode::rules) {
    // The intents are independent of each other: formed in parallel.
    const size_t count = input.files.size();
    // One slot for each file, filled by index. The optional lets slots exist before their intent
    // is formed, and the order of the files is kept whichever chunk finishes first.
    std::vector<std::optional<RenameIntent>> formed(count);
    forChunks(count, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const FileRecord& file = input.files[i];
        // The name depends on the file's position in the whole batch, not in its chunk, so
        // splitting the work does not alter the result.
        formed[i].emplace(RenameIntent{file, input.rules.filename(file.url().lastPathComponent(),
                                                                  static_cast<int64_t>(i))});
      }
    });
    std::vector<RenameIntent> intents;
    intents.reserve(count);
    // The chunks cover every index from 0 to count, so each slot holds an intent by now.
    for (std::optional<RenameIntent>& intent : formed) intents.push_back(std::move(*intent));
    output.rows = RenamePreview::rows(intents, input.checkWindows);
  } else {
    MappingDocument document;
    // With an input error the text is not parsed, because it may be older text left in the editor.
    // The error becomes the diagnostic, without a position.
    if (input.mappingInputError) {
      document.diagnostics.push_back(
          MappingDiagnostic{std::nullopt, std::nullopt, input.mappingInputError->toStdString()});
    } else {
      // Kept in a named variable because the parser receives a view into these bytes.
      const QByteArray bytes = input.mappingText.toUtf8();
      document = MappingParser::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                                      input.mappingFormat);
    }
    MappingPreview preview = MappingPreview::compute(input.files, document, input.checkWindows);
    output.rows = std::move(preview.rows);
    output.diagnostics = std::move(preview.diagnostics);
    output.count = static_cast<int64_t>(document.entries.size());
  }
  // Counted here rather than on the main thread: comparing by canonical equivalence normalises
  // both names of every row.
  std::atomic<int64_t> changed = 0;
  std::atomic<int64_t> blocked = 0;
  forChunks(output.rows.size(), [&](size_t begin, size_t end) {
    // Tallies are local to the chunk and added to the shared atomics once at its end, so the
    // threads do not contend over every row.
    int64_t chunkChanged = 0;
    int64_t chunkBlocked = 0;
    for (size_t i = begin; i < end; ++i) {
      // A row with a problem counts as blocked and not as changed. Of ten rows with two problems
      // and five new names among the rest, conflicts is 2 and changed is 5.
      if (output.rows[i].problem) ++chunkBlocked;
      else if (output.rows[i].changed()) ++chunkChanged;
    }
    changed += chunkChanged;
    blocked += chunkBlocked;
  });
  output.changed = changed;
  output.conflicts = blocked;
  return output;
}

// ---------------------------------------------------------------------------------------------
// Adding files and folder access

void AppModel::openFiles(bool folder) {
  if (busy_ || authorizingFolders_ || hasModalEditor()) return;
  platform::OpenPanel panel;
  panel.canChooseFiles = !folder;
  panel.canChooseDirectories = folder;
  panel.allowsMultipleSelection = true;
  panel.prompt = folder ? QStringLiteral("Add folder") : QStringLiteral("Add files");
  panel.message = folder
                      ? QStringLiteral("Imports visible files directly inside each folder. Subfolders, "
                                       "bundles, and links are skipped.")
                      : QStringLiteral("Files are renamed in their current folders. Contents and "
                                       "extensions stay intact.");
  const auto chosen = platform_.panels->runOpenPanel(panel);
  if (!chosen) return;
  // Folders chosen here are passed a second time as selected folders, so their access is
  // remembered from this panel. For files the list is empty and add works out which folders to ask
  // for.
  add(*chosen, folder ? *chosen : std::vector<Url>{});
}

// Runs in three stages: settle folder access on the main thread, collect files on a worker, then
// publish the list. A refusal or failure in the first stage returns before the batch is touched.
void AppModel::add(const std::vector<Url>& items, const std::vector<Url>& selectedFolders) {
  if (busy_ || authorizingFolders_ || hasModalEditor()) return;
  // Done before authorizeFolders, which skips folders whose grant is already stored and would
  // otherwise ask for them again. Grants stored before a failure are kept.
  for (const Url& folder : selectedFolders) {
    if (auto failure = failureOf([&] { rememberFolder(folder); })) {
      setError(*failure);
      return;
    }
  }
  std::vector<Url> required;
  if (auto failure = failureOf([&] { required = FolderAuthorization::requiredFolders(items); })) {
    setError(*failure);
    return;
  }
  const QString reason =
      items.size() == 1
          ? QStringLiteral("You selected \u2018") + qs(items.front().lastPathComponent()) + QStringLiteral("\u2019.")
          : QStringLiteral("You selected ") + QString::number(items.size()) + QStringLiteral(" items.");
  if (!authorizeFolders(required, reason)) return;

  // Set before the work starts: other actions that change the batch are refused, so the copy of
  // files_ taken below stays current until the result replaces it.
  setBusy(true);
  setNotice(QStringLiteral("Adding files\u2026"));
  std::vector<FileRecord> existing = files_;
  auto import = QtConcurrent::run([items, existing = std::move(existing)] {
    auto result = std::make_shared<ImportResult>();
    try {
      *result = FileImport::collect(items, existing, maximumFiles);
    } catch (...) {
      // The import reports its refusals as skipped items; anything else keeps the batch.
      result->files = existing;
    }
    return result;
  });
  whenFinished(this, std::move(import), [this](std::shared_ptr<ImportResult> result) {
    // Replaces the whole list, which works because the import started from the existing files.
    setFiles(std::move(result->files));
    setBusy(false);
    refreshPreview();
    QStringList skipped;
    for (const std::string& line : result->skipped) skipped.push_back(qs(line));
    setImportDetails(skipped.join(u'\n'));
    const int64_t count = static_cast<int64_t>(files_.size());
    // The limit takes precedence over the general message about skipped items; the individual
    // reasons are in the import details in either case.
    if (result->reachedLimit)
      setNotice(QStringLiteral("Added up to 5,000 files. Remaining items were skipped."));
    else if (!result->skipped.empty())
      setNotice(counted(count, "file", "files") + QStringLiteral(" added. Some unsupported items were skipped."));
    else
      setNotice(counted(count, "file", "files") + QStringLiteral(" \u00B7 naturally sorted by name"));
  });
}

bool AppModel::receiveDrop(const QMimeData* data) {
  // Null data or data without URLs becomes an empty list and goes through the same checks as a
  // real drop.
  return receiveDrop(data && data->hasUrls() ? data->urls() : QList<QUrl>{});
}

bool AppModel::receiveDrop(const QList<QUrl>& urls) {
  if (batchControlsDisabled()) return false;
  std::vector<Url> items;
  for (const QUrl& url : urls) {
    if (url.isValid()) items.push_back(platform::fromQUrl(url, false));
  }
  // Queued so that the drop handler can return first, since add may open a folder panel. The state
  // can change in between, which is why add tests the flags again. The true returned below means
  // the drop was taken, not that files were added. Dropped folders count as items and not as
  // granted folders.
  QMetaObject::invokeMethod(this, [this, items] { add(items, {}); }, Qt::QueuedConnection);
  return true;
}

// Stores access to a folder under its standardized path, together with the identity that
// authorizeFolders later compares. May throw, so callers wrap it in failureOf.
void AppModel::rememberFolder(const Url& url) {
  const Url standardized = url.standardized();
  // Comes first because it can throw; at this point an earlier grant for the path is still intact.
  const FileIdentity identity = FolderAuthorization::directoryIdentity(standardized);
  const std::string key = standardized.path();
  // Ends the access held by the grant about to be replaced, so that starts and stops stay paired.
  // Grants that started none are not stopped.
  if (auto it = folderGrants_.find(key); it != folderGrants_.end() && it->second.scoped)
    platform_.securityScope->stopAccessing(it->second.url);
  const bool scoped = platform_.securityScope->startAccessing(url);
  // Keeps the URL as it was given, because access was started on that one and has to be stopped on
  // the same one.
  folderGrants_[key] = FolderGrant{url, identity, scoped};
}

bool AppModel::authorizeFolders(const std::vector<Url>& folders, const QString& reason) {
  setAuthorizingFolders(true);
  auto finish = [this](bool granted) {
    setAuthorizingFolders(false);
    return granted;
  };
  for (const Url& folder : folders) {
    const Url standardized = folder.standardized();
    const std::string key = standardized.path();
    if (auto it = folderGrants_.find(key); it != folderGrants_.end()) {
      std::optional<FileIdentity> now;
      try {
        now = FolderAuthorization::directoryIdentity(standardized);
      } catch (...) {
      }
      if (now && FolderAuthorization::sameFolder(it->second.identity, *now)) continue;
    }
    setNotice(QStringLiteral("Choose the containing folder to allow safe previews and renaming."));
    platform::OpenPanel panel;
    panel.title = QStringLiteral("Allow access to ") + qs(standardized.lastPathComponent());
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = false;
    panel.directory = standardized;
    panel.prompt = QStringLiteral("Allow this folder");
    panel.message = reason +
                    QStringLiteral(" Velotrim needs this exact folder to check existing filenames and rename in place: ") +
                    qs(key) + QStringLiteral(". Only the selected files will be changed.");
    const auto chosen = platform_.panels->runOpenPanel(panel);
    if (!chosen || chosen->empty()) {
      setNotice(QStringLiteral("Folder access cancelled. Your batch is unchanged."));
      return finish(false);
    }
    const Url& picked = chosen->front();
    if (!FolderAuthorization::accepts(picked, standardized)) {
      setError(QStringLiteral("Please choose the exact containing folder: ") + qs(key) +
               QStringLiteral(". Your batch is unchanged."));
      return finish(false);
    }
    if (auto failure = failureOf([&] { rememberFolder(picked); })) {
      setError(*failure);
      return finish(false);
    }
  }
  return finish(true);
}

// ---------------------------------------------------------------------------------------------
// Rename, undo and recovery

void AppModel::rename() {
  if (!canRename() || !engine_) return;
  setBusy(true);
  setMutatingFiles(true);
  std::vector<RenameIntent> intents;
  intents.reserve(rows_.size());
  // All rows are passed, including those whose name does not change, so the engine receives the
  // whole batch.
  for (const PreviewRow& row : rows_) intents.push_back(row.intent);
  // Read now because clear() sets the count to 0 before the notice is built.
  const int64_t count = changed();
  // The task holds its own reference to the engine, which keeps it alive until the batch ends even
  // if the model is destroyed meanwhile.
  auto run = QtConcurrent::run([engine = engine_, intents = std::move(intents)] {
    return failureOf([&] { engine->execute(intents); });
  });
  whenFinished(this, std::move(run), [this, count](std::optional<QString> failure) {
    // Must come before clear(), which does nothing while busy_ is set.
    setBusy(false);
    setMutatingFiles(false);
    refreshJournal();
    if (!failure) {
      // The list still refers to the names from before the rename, so it is emptied. The notice
      // follows because clear() also wipes the notice.
      clear();
      setNotice(counted(count, "file", "files") +
                QStringLiteral(" renamed. You can undo this batch, even after reopening Velotrim."));
    } else {
      setError(*failure);
      // The batch is kept after a failure, and its rows are computed anew before another attempt
      // can pass canRename.
      refreshPreview();
    }
  });
}

void AppModel::undoLastBatch() { runRecoveryAction(false); }
void AppModel::recoverInterruptedBatch() { runRecoveryAction(true); }

// Shared by undo and recovery, which differ in their precondition, journal folders and engine
// call. Folder access is settled on the main thread first, since it may need a panel; the file
// work then runs on a worker.
void AppModel::runRecoveryAction(bool recover) {
  if (!engine_) return;
  if (recover) {
    if (batchControlsDisabled() || !hasRecovery_) return;
  } else {
    // An interrupted batch has to be recovered before an older one can be undone, so undo is
    // refused while recovery is pending.
    if (batchControlsDisabled() || hasRecovery_ || undoCount_ < 1) return;
  }
  std::vector<Url> folders;
  if (auto failure = failureOf([&] { folders = engine_->journalFolders(recover); })) {
    setError(*failure);
    return;
  }
  const QString reason = recover
                             ? QStringLiteral("Recovering this interrupted batch requires its original folders.")
                             : QStringLiteral("Undoing the last batch requires its containing folders.");
  if (!authorizeFolders(folders, reason)) return;
  setBusy(true);
  setMutatingFiles(true);
  auto run = QtConcurrent::run([engine = engine_, recover] {
    return failureOf([&] {
      if (recover) engine->recover();
      else engine->undo();
    });
  });
  whenFinished(this, std::move(run), [this, recover](std::optional<QString> failure) {
    // As in rename, the flag has to be off before clear() can take effect, and the journal is read
    // again on success and on failure.
    setBusy(false);
    setMutatingFiles(false);
    refreshJournal();
    if (!failure) {
      clear();
      setNotice(recover ? QStringLiteral("Recovery finished. Original names restored, or the completed batch "
                                         "was saved for undo.")
                        : QStringLiteral("The last batch was undone. Original names restored."));
    } else {
      setError(*failure);
      refreshPreview();
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Recipes, selection, clearing and the tutorial

void AppModel::apply(const Recipe& recipe) {
  setMode(RenameMode::rules);
  setRules(recipe.rules);
  // Last on purpose: setRules deselects the recipe whenever the rules change, so selecting it
  // earlier would be lost.
  setSelectedRecipe(recipe);
}

void AppModel::startFresh() {
  setMode(RenameMode::rules);
  setRules(RenameRules());
  // Needed although setRules deselects too: it does so only when the rules differ, and the
  // selected recipe may have rules equal to the defaults.
  setSelectedRecipe(std::nullopt);
}

void AppModel::saveRecipe() {
  const QString trimmed = recipeName_.trimmed();
  // A name made of blanks saves nothing and leaves the dialog open with its text.
  if (trimmed.isEmpty()) return;
  Recipe recipe;
  // Recipes are told apart by this id, so two of them may bear the same name.
  recipe.id = Uuid::random();
  recipe.name = leadingCharacters(trimmed, 40).toStdString();
  recipe.symbol = "bookmark";
  recipe.rules = rules_;
  std::vector<Recipe> recipes = savedRecipes_;
  recipes.push_back(recipe);
  setSavedRecipes(std::move(recipes));
  setSelectedRecipe(recipe);
  // Follows setSavedRecipes because it writes out savedRecipes_, the list as it then stands.
  saveRecipes();
  setRecipeName(QString());
  setShowSaveRecipe(false);
}

void AppModel::deleteRecipe(const Recipe& recipe) {
  std::vector<Recipe> recipes;
  for (const Recipe& saved : savedRecipes_) {
    // Compared by id and not by name, so a recipe of the same name survives. An unknown id leaves
    // the list as it was.
    if (!(saved.id == recipe.id)) recipes.push_back(saved);
  }
  setSavedRecipes(std::move(recipes));
  // Only the selection goes; the rules stay in force, and the title becomes "Custom rules" unless
  // they equal the defaults.
  if (selectedRecipe_ && selectedRecipe_->id == recipe.id) setSelectedRecipe(std::nullopt);
  saveRecipes();
}

void AppModel::saveRecipes() {
  try {
    // Encoded completely before the defaults are touched, so a failure here cannot replace the
    // stored list.
    const std::string json = encodeRecipes(savedRecipes_);
    defaults_->setData(platform::savedRecipesKey, QByteArray(json.data(), static_cast<qsizetype>(json.size())));
  } catch (...) {
    // The stored list stays as it was.
  }
}

void AppModel::removeSelected() {
  if (busy_ || authorizingFolders_ || hasModalEditor() || selection_.isEmpty()) return;
  std::vector<FileRecord> kept;
  kept.reserve(files_.size());
  for (const FileRecord& file : files_) {
    // The selection holds file paths, so this comparison must use the same form of path as the
    // code that fills it. Paths that are not in the batch have no effect.
    if (!selection_.contains(qs(file.url().path()))) kept.push_back(file);
  }
  setFiles(std::move(kept));
  setSelection({});
  refreshPreview();
  setNotice(QStringLiteral("Selection removed from this batch. Files on disk are unchanged."));
}

// Empties the batch and the mapping but keeps mode, rules, selected recipe and the Windows check
// for the next batch.
void AppModel::clear() {
  if (busy_ || authorizingFolders_ || hasModalEditor()) return;
  setFiles({});
  // setFiles has only scheduled a preview, so the old rows are removed here without waiting for
  // it.
  publishRows({}, 0, 0);
  setSelection({});
  setNotice(QString());
  setImportDetails(QString());
  setMappingText(QString());
  setMappingFormat(MappingFormat::automatic);
  // Has to come after the setters above, as each of them may start a new preview. Cancelling
  // earlier would leave the last one pending, and it would publish into the cleared model.
  if (previewTask_) previewTask_->cancelled = true;
  // A cancelled run returns without clearing this flag, so it is done by hand.
  setPreviewing(false);
  setMappingDiagnostics({});
  setMappingCount(0);
}

void AppModel::presentTutorial() {
  // These are the conditions of canPresentTutorial; a change to one should be made in both.
  if (busy_ || authorizingFolders_ || hasModalEditor() || hasRecovery_ || showConfirmation_ || error_) return;
  setShowTutorial(true);
}

void AppModel::finishTutorial() {
  // Recorded on finishing and not on presenting, so opening the tutorial does not by itself mark
  // it as seen.
  defaults_->setBool(platform::hasSeenTutorialKey, true);
  setShowTutorial(false);
}

// ---------------------------------------------------------------------------------------------
// Spreadsheet and export

void AppModel::editSpreadsheet() {
  if (busy_ || authorizingFolders_ || hasModalEditor()) return;
  setMode(RenameMode::spreadsheet);
  setShowMappingEditor(true);
  // setMode starts a preview only when the mode changes; this covers opening the editor while
  // already in spreadsheet mode.
  refreshPreview();
}

void AppModel::updateMappingText(const QString& text) {
  // Does not test hasModalEditor, because that is true while the mapping editor is open and its
  // edits would be refused. The other mapping inputs below do the same.
  if (busy_ || authorizingFolders_) return;
  // The limit is in bytes, not characters: 1,500,000 characters of three bytes each make 4,500,000
  // bytes and exceed 4 MiB. The model then keeps its previous text, and the error takes the place
  // of parsing it.
  if (utf8Length(text) > static_cast<qsizetype>(MappingParser::maximumBytes)) {
    setMappingInputError(QStringLiteral(
        "This text exceeds 4 MiB and was not loaded. Edit or clear the text, or open a smaller spreadsheet."));
  } else {
    setMappingText(text);
    setMappingInputError(std::nullopt);
  }
  refreshPreview();
}

void AppModel::pasteMapping() {
  if (busy_ || authorizingFolders_) return;
  if (const auto text = platform_.pasteboard->text()) {
    // Drops a format set by an earlier file, since pasted columns may use another separator.
    setMappingFormat(MappingFormat::automatic);
    updateMappingText(*text);
  } else {
    // Reached when the pasteboard holds no text; the existing mapping text stays.
    setMappingInputError(
        QStringLiteral("Copy two columns as text from your spreadsheet, then choose Paste columns."));
    refreshPreview();
  }
}

void AppModel::openMappingFile() {
  if (busy_ || authorizingFolders_) return;
  platform::OpenPanel panel;
  panel.title = QStringLiteral("Open a filename spreadsheet");
  panel.canChooseFiles = true;
  panel.canChooseDirectories = false;
  panel.allowsMultipleSelection = false;
  panel.nameFilters = {QStringLiteral("Spreadsheet text (*.csv *.tsv *.txt)"),
                       QStringLiteral("Comma-separated text (*.csv)"),
                       QStringLiteral("Tab-separated text (*.tsv)"), QStringLiteral("Plain text (*.txt)")};
  panel.message = QStringLiteral(
      "Choose UTF-8 CSV or TSV, up to 4 MiB and 5,000 mappings. Include full filenames with their original "
      "extensions.");
  panel.prompt = QStringLiteral("Open spreadsheet");
  const auto chosen = platform_.panels->runOpenPanel(panel);
  if (chosen && !chosen->empty()) loadMapping(chosen->front());
}

void AppModel::loadMapping(const Url& url) {
  if (busy_ || authorizingFolders_) return;
  // Access is stopped only if it was started here, and on both ways out of the method.
  const bool scoped = platform_.securityScope->startAccessing(url);
  std::string text;
  // Reading comes before any change of state, so a file that cannot be read leaves mode and text
  // as they were.
  if (auto failure = failureOf([&] { text = MappingParser::readText(url); })) {
    if (scoped) platform_.securityScope->stopAccessing(url);
    setMappingInputError(QStringLiteral("Spreadsheet not loaded. ") + *failure +
                         QStringLiteral(" Edit or clear the existing text, or open another file."));
    refreshPreview();
    return;
  }
  setMode(RenameMode::spreadsheet);
  setMappingText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  setMappingInputError(std::nullopt);
  refreshPreview();
  const QString extension = qs(url.pathExtension()).toLower();
  // The extension was lowered, so "NAMES.CSV" is read as CSV; "txt" and unknown extensions leave
  // the choice to the parser. If the format changes, the setter starts a preview that replaces the
  // one just scheduled.
  setMappingFormat(extension == u"tsv"   ? MappingFormat::tsv
                   : extension == u"csv" ? MappingFormat::csv
                                         : MappingFormat::automatic);
  if (scoped) platform_.securityScope->stopAccessing(url);
}

void AppModel::exportReport(bool completed) {
  // A pending recovery blocks both kinds of report.
  if (busy_ || authorizingFolders_ || hasModalEditor() || hasRecovery_) return;
  std::optional<RenameReport> report;
  if (completed) {
    // Reads the journal again so that the receipt describes the last batch recorded there, not a
    // report held from earlier.
    refreshJournal();
    report = completedReport_;
  } else {
    report = previewReport();
  }
  // Nothing to export: no batch completed, or no finished preview. No panel is shown.
  if (!report) return;

  platform::SavePanel panel;
  panel.title = completed ? QStringLiteral("Export last rename receipt") : QStringLiteral("Export draft preview");
  panel.nameFieldValue =
      completed ? QStringLiteral("Velotrim-rename-receipt.html") : QStringLiteral("Velotrim-draft-preview.html");
  panel.nameFilters = {QStringLiteral("HTML document (*.html *.htm)")};
  panel.canCreateDirectories = true;
  panel.message = QStringLiteral(
      "This standalone HTML report includes filenames, without folder paths or file contents. Share it "
      "deliberately.");
  const auto destination = platform_.panels->runSavePanel(panel);
  if (!destination) return;

  const auto failure = failureOf([&] {
    // Thrown inside failureOf, so a destination that is not a file is reported in the same way as
    // a failed write.
    if (!destination->isFileURL())
      throw platform::PlatformError("The file “" + destination->lastPathComponent() +
                                    "” could not be saved: It is not a file location.");
    platform::writeReplacing(*destination, report->html());
  });
  if (failure) {
    setError(QStringLiteral("The report could not be saved: ") + *failure);
    return;
  }
  setNotice(completed ? QStringLiteral("Rename receipt saved. It records the last completed batch.")
                      : QStringLiteral("Draft preview saved. No files were renamed by this export."));
}

}  // namespace velotrim
