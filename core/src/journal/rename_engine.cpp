#include "velotrim/rename_engine.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "journal/engine_steps.h"
#include "platform/filesystem.h"
#include "platform/system_error.h"
#include "platform/unicode.h"
#include "preview/preview_rows.h"
#include "safety/file_record_access.h"
#include "safety/same_file.h"
#include "safety/volumes.h"
#include "velotrim/error.h"
#include "velotrim/file_safety.h"
#include "velotrim/rename_preview.h"

namespace velotrim {
namespace detail {
namespace {

std::string lastComponent(const std::string& path) { return Url::file(path).lastPathComponent(); }
Url folderOf(const std::string& path) { return Url::file(path).deletingLastPathComponent(); }

// The identities of the file at path and of its folder, examined through one folder descriptor
// reached without following links; nothing when either cannot be examined.
std::optional<std::pair<FileIdentity, FileIdentity>> examine(const std::string& path) {
  try {
    UniqueFd folder = FileSafety::directoryFD(folderOf(path));
    FileStatus file = FileSafety::fileStat(lastComponent(path), folder.get());
    platform::StatResult folderStatus = platform::statFd(folder.get());
    if (folderStatus.error != 0) return std::nullopt;
    Volumes volumes;
    volumes.stamp(folderStatus.status.identity, folder.get());
    volumes.stamp(file.identity, folder.get(), lastComponent(path));
    return std::make_pair(file.identity, folderStatus.status.identity);
  } catch (const RenameFailure&) {
    return std::nullopt;
  }
}

// Whether a file found at an entry's original path actually holds its final spelling: on a
// volume that ignores letter case, the two paths of a case-only rename reach the same file, and
// only the folder's listing tells which spelling it has. A listing that cannot be read counts
// as the final spelling, so the file goes back through its staging name to the exact original.
bool spelledAsFinal(const JournalEntry& entry, const FileIdentity& found) {
  auto atFinal = examine(entry.final);
  if (!atFinal || !sameFile(found, atFinal->first, Scope::thisMount)) return false;
  const Url folder = folderOf(entry.original);
  try {
    std::vector<std::string> names = platform::listDirectory(FileSafety::directoryFD(folder), folder.path());
    return std::find(names.begin(), names.end(), lastComponent(entry.original)) == names.end();
  } catch (const Error&) {
    return true;
  }
}

// On FAT and exFAT a file is known by its birth time, which files written together share: where
// the file at one entry's original or final path could as well be that of another entry naming
// the same path (a swap, a cycle, a chain), the birth time cannot tell whose it is, unless that
// other file was found at its own staging name. The order of the moves can: every file leaves
// its original name before any takes its final one, and a recovery empties the final names
// before it gives back any original. So once one file of the batch stands, beyond doubt, at its
// final name, no file stands at its original, and the other way round. Returns the candidate
// paths (members of the journal's entries) that cannot be trusted: the shared ones on the side
// that the batch's progress rules out, or on both sides where no file tells.
std::unordered_set<const std::string*> sharedPathsInDoubt(const RenameJournal& journal) {
  std::unordered_set<const std::string*> inDoubt;
  using Found = std::optional<std::pair<FileIdentity, FileIdentity>>;
  auto holds = [](const JournalEntry& entry, const Found& found) {
    return found && sameFile(entry.identity, found->first, Scope::acrossMounts) &&
           sameFolder(entry.parentIdentity, found->second, Scope::acrossMounts);
  };
  // The entries whose file is not at its staging name, by their original and final paths.
  std::vector<const JournalEntry*> unplaced;
  std::unordered_map<std::string_view, std::vector<const JournalEntry*>> named;
  for (const JournalEntry& entry : journal.entries) {
    if (identifiedByPath(entry.identity) && !holds(entry, examine(entry.staging))) {
      unplaced.push_back(&entry);
      named[entry.original].push_back(&entry);
      named[entry.final].push_back(&entry);
    }
  }
  bool seenAtOriginal = false, seenAtFinal = false;
  std::vector<std::pair<const std::string*, bool>> shared;  // path, whether an original
  for (const JournalEntry* unplacedEntry : unplaced) {
    const JournalEntry& entry = *unplacedEntry;
    bool matches[2] = {false, false}, doubtful[2] = {false, false};
    const std::string* paths[2] = {&entry.original, &entry.final};
    for (int side = 0; side < 2; ++side) {
      const Found found = examine(*paths[side]);
      matches[side] = holds(entry, found);
      if (auto others = named.find(*paths[side]); matches[side] && others != named.end()) {
        for (const JournalEntry* other : others->second) {
          if (other != &entry && holds(*other, found)) doubtful[side] = true;
        }
      }
      if (doubtful[side]) shared.emplace_back(paths[side], side == 0);
    }
    if (matches[0] && matches[1]) {
      // Both names reach one file where the volume ignores case (a case-only change): only the
      // folder's listing tells which spelling it has.
      try {
        const Url folder = folderOf(entry.original);
        std::vector<std::string> names = platform::listDirectory(FileSafety::directoryFD(folder), folder.path());
        auto listed = [&names](const std::string& path) {
          return std::find(names.begin(), names.end(), lastComponent(path)) != names.end();
        };
        matches[0] = listed(entry.original);
        matches[1] = listed(entry.final);
        if (matches[0] && matches[1]) continue;
      } catch (const Error&) {
        continue;
      }
    }
    seenAtOriginal |= matches[0] && !doubtful[0];
    seenAtFinal |= matches[1] && !doubtful[1];
  }
  for (const auto& [path, original] : shared) {
    const bool trusted = original ? seenAtOriginal && !seenAtFinal : seenAtFinal && !seenAtOriginal;
    if (!trusted) inDoubt.insert(path);
  }
  return inDoubt;
}

}  // namespace

RenameJournal EngineSteps::prepare(const std::vector<RenameIntent>& intents, JournalPurpose purpose) const {
  if (platform::itemExists(journalFile(journal::kActiveName).path())) {
    throw RenameFailure("An interrupted batch needs recovery first.");
  }
  const char* const tooMany = "A batch must contain at most 5,000 unique files.";
  if (intents.size() > journal::kMaxEntries) throw RenameFailure(tooMany);
  {
    // The whole identity too: the journal's reader refuses two entries that share one.
    std::unordered_set<std::string> paths;
    std::unordered_set<BatchKey, BatchKeyHash> files;
    std::unordered_set<FileIdentity> identities;
    for (const RenameIntent& intent : intents) {
      if (!paths.insert(intent.source.url().path()).second ||
          !files.insert(batchKey(intent.source.url(), intent.source.identity())).second ||
          !identities.insert(intent.source.identity()).second) {
        throw RenameFailure(tooMany);
      }
    }
  }

  // An undo gives back names that this volume held side by side when the batch began, even
  // where they differ only in case or Unicode form; the no-replace moves guard every other name.
  std::vector<PreviewRow> rows = previewRows(
      intents, false, purpose == JournalPurpose::undo ? NameMatching::exact : NameMatching::collisionKey);
  for (const PreviewRow& row : rows) {
    if (row.problem) throw RenameFailure(row.intent.source.name() + ": " + *row.problem);
  }
  std::erase_if(rows, [](const PreviewRow& row) { return !row.changed(); });
  if (rows.empty()) throw RenameFailure("There are no filename changes to apply.");

  RenameJournal journal;
  journal.version = 1;
  journal.id = Uuid::random();
  journal.completed = false;
  journal.purpose = purpose;
  journal.entries.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const FileRecord& source = rows[i].intent.source;
    const Url folder = source.url().deletingLastPathComponent();
    journal.entries.push_back(JournalEntry{
        source.url().path(),
        folder.appending(rows[i].intent.filename).path(),
        folder.appending(journal::stagingName(journal.id, i)).path(),
        source.identity(),
        FileRecordAccess::parentIdentity(source),
    });
  }
  persist(journal, journalFile(journal::kActiveName), Commit::first);
  return journal;
}

void EngineSteps::perform(const std::vector<RenameIntent>& intents, JournalPurpose purpose) const {
  RenameJournal journal = prepare(intents, purpose);
  try {
    // Every file leaves its name before any file takes a new one, so swaps, cycles and
    // case-only changes never meet an occupied name of their own batch.
    for (const JournalEntry& entry : journal.entries) {
      move(entry.original, entry.staging, entry.identity, entry.parentIdentity);
    }
    for (const JournalEntry& entry : journal.entries) {
      move(entry.staging, entry.final, entry.identity, entry.parentIdentity);
    }
    journal.completed = true;
    persist(journal, journalFile(journal::kActiveName));
    finish(journal);
  } catch (const Error& error) {
    throw RenameFailure("The batch stopped safely: " + error.localizedDescription() +
                        " A recovery journal was kept. Use Recover original names before another batch. Do not "
                        "move any .velotrim files.");
  }
}

void EngineSteps::move(const std::string& source, const std::string& destination, const FileIdentity& identity,
                       const FileIdentity& parentIdentity) {
  const Url folderUrl = folderOf(source);
  if (folderUrl != folderOf(destination)) throw RenameFailure("A rename must stay in its original folder.");
  UniqueFd folder = FileSafety::directoryFD(folderUrl);
  platform::StatResult folderStatus = platform::statFd(folder.get());
  if (folderStatus.error != 0) throw RenameFailure("Cannot inspect the folder.");
  const char* const changed = "The file or its folder changed. No replacement was made.";
  Volumes volumes;
  volumes.stamp(folderStatus.status.identity, folder.get());
  if (!sameFolder(parentIdentity, folderStatus.status.identity, Scope::thisMount)) throw RenameFailure(changed);
  const std::string sourceName = lastComponent(source);
  FileIdentity found = FileSafety::fileStat(sourceName, folder.get()).identity;
  volumes.stamp(found, folder.get(), sourceName);
  if (!sameFile(identity, found, Scope::thisMount)) throw RenameFailure(changed);
  const std::string destinationName = lastComponent(destination);
  if (int error = platform::renameNoReplace(folder.get(), sourceName.c_str(), destinationName.c_str())) {
    // Never a plain rename instead: it could replace a file that appeared under the new name.
    const std::string why = platform::noReplaceUnsupported(error)
                                ? "this volume cannot rename without the risk of replacing a file"
                                : platform::errorText(error);
    throw RenameFailure("Cannot rename " + sourceName + ": " + why + ". Nothing was overwritten.");
  }
  if (platform::syncFd(folder.get()) != 0) {
    throw RenameFailure(
        "The folder could not confirm the change on disk. Keep the recovery journal and retry recovery.");
  }
}

void EngineSteps::finish(const RenameJournal& journal) const {
  const Url undoFile = journalFile(journal::kUndoName);
  if (journal.purpose == JournalPurpose::rename) {
    persist(journal, undoFile);
  } else if (platform::itemExists(undoFile.path())) {
    removeDurably(undoFile);
  }
  removeDurably(journalFile(journal::kActiveName));
}

std::vector<EngineSteps::Located> EngineSteps::locate(const RenameJournal& journal) const {
  std::vector<Located> located;
  located.reserve(journal.entries.size());
  const std::unordered_set<const std::string*> inDoubt = sharedPathsInDoubt(journal);
  for (const JournalEntry& entry : journal.entries) {
    std::optional<Located> found;
    for (const std::string* candidate : {&entry.staging, &entry.original, &entry.final}) {
      if (inDoubt.contains(candidate)) continue;
      auto identities = examine(*candidate);
      if (identities && sameFile(entry.identity, identities->first, Scope::acrossMounts) &&
          sameFolder(entry.parentIdentity, identities->second, Scope::acrossMounts)) {
        found = Located{*candidate, identities->first, identities->second};
        break;
      }
    }
    if (!found) {
      throw RenameFailure("Recovery cannot find the original " + lastComponent(entry.original) +
                          ". Reconnect its volume or restore it to a recorded location, then retry. The journal "
                          "remains in " +
                          directory.path() + ".");
    }
    if (found->path == entry.original && spelledAsFinal(entry, found->identity)) found->path = entry.final;
    located.push_back(std::move(*found));
  }
  return located;
}

}  // namespace detail

RenameEngine::RenameEngine(const Url& directory) : directory_(directory.standardized()) {
  // Only an absolute file URL names a folder: anything else would be created relative to the
  // working directory. directoryFD refuses it with its own message before anything is created.
  if (!directory_.isFileURL() || directory_.path().front() != '/') FileSafety::directoryFD(directory_);
  platform::createDirectories(directory.path());
  FileSafety::directoryFD(directory_);
}

namespace {
detail::EngineSteps stepsFor(const Url& directory) { return detail::EngineSteps{directory}; }
}  // namespace

bool RenameEngine::hasRecovery() const {
  return platform::itemExists(stepsFor(directory_).journalFile(journal::kActiveName).path());
}

int64_t RenameEngine::undoCount() const {
  detail::EngineSteps steps = stepsFor(directory_);
  try {
    return static_cast<int64_t>(steps.read(steps.journalFile(journal::kUndoName)).entries.size());
  } catch (const std::exception&) {
    return 0;
  }
}

std::optional<RenameReport> RenameEngine::completedReport() const {
  detail::EngineSteps steps = stepsFor(directory_);
  if (platform::itemExists(steps.journalFile(journal::kActiveName).path())) return std::nullopt;
  const Url undoFile = steps.journalFile(journal::kUndoName);
  if (!platform::itemExists(undoFile.path())) return std::nullopt;
  RenameJournal journal = steps.read(undoFile);
  if (!journal.completed || journal.purpose != JournalPurpose::rename) {
    throw RenameFailure("The last batch is not a completed rename. No receipt is available.");
  }
  RenameReport report;
  report.entries.reserve(journal.entries.size());
  for (const JournalEntry& entry : journal.entries) {
    report.entries.push_back({detail::lastComponent(entry.original), detail::lastComponent(entry.final), "Renamed"});
  }
  report.changedCount = static_cast<int64_t>(journal.entries.size());
  report.unchangedCount = 0;
  report.blockedCount = 0;
  report.completed = true;
  report.batchID = journal.id;
  report.mappingIssues = 0;
  report.checkWindows = false;
  return report;
}

std::vector<Url> RenameEngine::journalFolders(bool recovery) const {
  detail::EngineSteps steps = stepsFor(directory_);
  RenameJournal journal = steps.read(steps.journalFile(recovery ? journal::kActiveName : journal::kUndoName));
  // In the composed order; on Linux two spellings of a path are two folders, so only identical
  // paths are merged (ties by bytes keep them adjacent).
  std::vector<std::pair<std::string, std::string>> paths;  // composed form, path
  paths.reserve(journal.entries.size());
  for (const JournalEntry& entry : journal.entries) {
    std::string path = detail::folderOf(entry.original).path();
    paths.emplace_back(unicode::nfc(path), std::move(path));
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::vector<Url> folders;
  folders.reserve(paths.size());
  for (auto& [key, path] : paths) folders.push_back(Url::file(std::move(path), true));
  return folders;
}

void RenameEngine::execute(const std::vector<RenameIntent>& intents) {
  stepsFor(directory_).withLock([&] { stepsFor(directory_).perform(intents, JournalPurpose::rename); });
}

void RenameEngine::undo() {
  detail::EngineSteps steps = stepsFor(directory_);
  steps.withLock([&] {
    RenameJournal journal = steps.read(steps.journalFile(journal::kUndoName));
    std::vector<RenameIntent> intents;
    intents.reserve(journal.entries.size());
    detail::Volumes volumes;
    for (const JournalEntry& entry : journal.entries) {
      Url current = Url::file(entry.final).standardized();
      if (FileSafety::isInsidePackage(current)) {
        throw RenameFailure("Files inside application or document bundles are not supported.");
      }
      auto [identity, parentIdentity] = detail::record(current, false, volumes);
      if (!detail::sameFile(entry.identity, identity, detail::Scope::acrossMounts) ||
          !detail::sameFolder(entry.parentIdentity, parentIdentity, detail::Scope::acrossMounts)) {
        throw RenameFailure(current.lastPathComponent() + " was replaced or moved. Undo cannot safely continue.");
      }
      intents.push_back(RenameIntent{detail::FileRecordAccess::make(current, identity, parentIdentity),
                                     detail::lastComponent(entry.original)});
    }
    steps.perform(intents, JournalPurpose::undo);
  });
}

void RenameEngine::recover() {
  detail::EngineSteps steps = stepsFor(directory_);
  steps.withLock([&] {
    RenameJournal journal = steps.read(steps.journalFile(journal::kActiveName));
    if (journal.completed) {
      steps.finish(journal);
      return;
    }
    // Roll back, never forward. A file still at its original name is left alone in both passes,
    // so a batch stopped before its first move (a full disk, a volume that cannot rename safely)
    // needs no move at all to recover. Pass A empties every final name that the batch took;
    // after it each file is at its staging name or at its original, and originals are unique in
    // a journal, so no file of the batch holds a name that pass B gives back. The moves check
    // the identities found where each file stands now.
    std::vector<detail::EngineSteps::Located> located = steps.locate(journal);
    for (size_t i = 0; i < journal.entries.size(); ++i) {
      const JournalEntry& entry = journal.entries[i];
      if (located[i].path == entry.final) {
        detail::EngineSteps::move(entry.final, entry.staging, located[i].identity, located[i].parentIdentity);
      }
    }
    for (size_t i = 0; i < journal.entries.size(); ++i) {
      const JournalEntry& entry = journal.entries[i];
      if (located[i].path != entry.original) {
        detail::EngineSteps::move(entry.staging, entry.original, located[i].identity, located[i].parentIdentity);
      }
    }
    steps.removeDurably(steps.journalFile(journal::kActiveName));
  });
}

}  // namespace velotrim
