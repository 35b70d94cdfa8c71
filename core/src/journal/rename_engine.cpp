#include "velotrim/rename_engine.h"

#include <fcntl.h>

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

// The names of one folder exactly as it holds them, or nothing where they cannot be read.
using Listing = std::optional<std::unordered_set<std::string>>;

Listing listingOf(const Url& folder) {
  try {
    std::vector<std::string> names = platform::listDirectory(FileSafety::directoryFD(folder), folder.path());
    return std::unordered_set<std::string>(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Where one entry's file was seen: at which of its names the recorded file (by the rules of its
// volume) stands.
struct Sighting {
  std::optional<EngineSteps::Located> staging, original, final;
};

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
    persist(journal, journalFile(journal::kActiveName), Commit::replacing);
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
    std::string message = "Cannot rename " + sourceName + ": " + why + ". Nothing was overwritten.";
    if (error == ENOSPC) throw VolumeFull(std::move(message), folderUrl.path());
    throw RenameFailure(std::move(message));
  }
  if (platform::syncFd(folder.get()) != 0) {
    throw RenameFailure(
        "The folder could not confirm the change on disk. Keep the recovery journal and retry recovery.");
  }
}

void EngineSteps::finish(const RenameJournal& journal) const {
  const Url undoFile = journalFile(journal::kUndoName);
  if (journal.purpose == JournalPurpose::rename) {
    persist(journal, undoFile, Commit::replacing);
  } else if (platform::itemExists(undoFile.path())) {
    removeDurably(undoFile);
  }
  removeDurably(journalFile(journal::kActiveName));
}

std::vector<std::optional<EngineSteps::Located>> EngineSteps::locate(const RenameJournal& journal) const {
  std::vector<Sighting> sightings;
  sightings.reserve(journal.entries.size());
  std::unordered_map<std::string, Listing> listings;  // by folder path
  Volumes volumes;
  for (const JournalEntry& entry : journal.entries) {
    auto cannotFind = [&] {
      return RenameFailure("Recovery cannot find the original " + lastComponent(entry.original) +
                           ". Reconnect its volume or restore it to a recorded location, then retry. The journal "
                           "remains in " +
                           directory.path() + ".");
    };
    // The three names lie in one folder. A folder that cannot be reached or is not the recorded
    // one is a volume not connected, or a folder moved away: nothing can be told about the file.
    const Url folderUrl = folderOf(entry.original);
    UniqueFd folder;
    platform::StatResult folderStatus;
    try {
      folder = FileSafety::directoryFD(folderUrl);
      folderStatus = platform::statFd(folder.get());
    } catch (const Error&) {
      throw cannotFind();
    }
    if (folderStatus.error != 0) throw cannotFind();
    volumes.stamp(folderStatus.status.identity, folder.get());
    if (!sameFolder(entry.parentIdentity, folderStatus.status.identity, Scope::acrossMounts)) throw cannotFind();
    // Only a name the folder holds in exactly this spelling: where the volume ignores letter
    // case, the other spelling of a case-only change reaches the same file, and an SMB client
    // that looked it up keeps that second name cached for a while after the file moved on, so
    // that giving the name back fails as taken.
    auto listing = listings.find(folderUrl.path());
    if (listing == listings.end()) listing = listings.emplace(folderUrl.path(), listingOf(folderUrl)).first;

    Sighting seen;
    bool unsure = false;  // a name that could not be examined, or the file in a form no move takes
    for (auto [candidate, slot] : {std::pair{&entry.staging, &seen.staging}, std::pair{&entry.original, &seen.original},
                                   std::pair{&entry.final, &seen.final}}) {
      if (seen.staging) break;  // a staging name is the batch's own: nothing else can be there
      const std::string name = lastComponent(*candidate);
      if (listing->second && !listing->second->contains(name)) continue;
      platform::StatResult status = platform::statAt(folder.get(), name.c_str(), AT_SYMLINK_NOFOLLOW);
      if (status.error == ENOENT) continue;
      if (status.error != 0) {
        unsure = true;
        continue;
      }
      volumes.stamp(status.status.identity, folder.get(), name);
      if (!sameFile(entry.identity, status.status.identity, Scope::acrossMounts)) continue;  // another item
      try {
        FileIdentity identity = FileSafety::fileStat(name, folder.get()).identity;
        volumes.stamp(identity, folder.get(), name);
        *slot = Located{*candidate, identity, folderStatus.status.identity};
      } catch (const RenameFailure&) {
        unsure = true;
      }
    }
    if (!seen.staging && !seen.original && !seen.final && unsure) throw cannotFind();
    sightings.push_back(std::move(seen));
  }

  // Where a file fits both its original and its final name, the order of the moves tells which
  // holds it. A batch moves every file to its staging name, in order, before any takes its final
  // name, in order; recovery moves them back in the opposite order. So the files not at a
  // staging name are all at their original names and follow every staged one, or all at their
  // final names and precede every staged one. That matters where a volume cannot tell two files
  // apart: on FAT and exFAT files written together share a birth time, so after a swap each fits
  // the other's name. A file that fits one name only settles it for all.
  bool onlyOriginal = false, onlyFinal = false;
  std::optional<size_t> firstStaged;
  for (size_t i = 0; i < sightings.size(); ++i) {
    const Sighting& seen = sightings[i];
    if (seen.staging && !firstStaged) firstStaged = i;
    if (seen.staging) continue;
    onlyOriginal |= seen.original && !seen.final;
    onlyFinal |= seen.final && !seen.original;
  }
  std::vector<std::optional<Located>> located;
  located.reserve(sightings.size());
  for (size_t i = 0; i < sightings.size(); ++i) {
    Sighting& seen = sightings[i];
    bool atFinal = false;
    if (seen.original && seen.final) {
      if (seen.original->identity == seen.final->identity) {
        // One file under both spellings, where the listing could not be read: it goes back
        // through its staging name to the exact original one.
        atFinal = true;
      } else if (onlyOriginal != onlyFinal) {
        atFinal = onlyFinal;
      } else if (!onlyOriginal) {
        // Nothing settles it: before the staged files, a batch had reached its final names.
        // With no file staged, every name is left as it stands.
        atFinal = firstStaged && i < *firstStaged;
      }
    }
    if (seen.staging) {
      located.push_back(std::move(seen.staging));
    } else if (seen.final && (atFinal || !seen.original)) {
      located.push_back(std::move(seen.final));
    } else {
      located.push_back(std::move(seen.original));
    }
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
  const std::optional<RenameJournal> last = steps.readState(steps.journalFile(journal::kUndoName));
  return last ? static_cast<int64_t>(last->entries.size()) : 0;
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

RecoveryOutcome RenameEngine::recover() {
  detail::EngineSteps steps = stepsFor(directory_);
  return steps.withLock([&] {
    RecoveryOutcome outcome;
    RenameJournal journal = steps.read(steps.journalFile(journal::kActiveName));
    if (journal.completed) {
      steps.finish(journal);
      return outcome;
    }
    // Roll back, never forward. A file still at its original name is left alone in both passes,
    // so a batch stopped before its first move (a full disk, a volume that cannot rename safely)
    // needs no move at all to recover. Pass A empties every final name that the batch took;
    // after it each file is at its staging name or at its original, and originals are unique in
    // a journal, so no file of the batch holds a name that pass B gives back. The moves check
    // the identities found where each file stands now. A file that is gone is left out of both.
    std::vector<std::optional<detail::EngineSteps::Located>> located = steps.locate(journal);
    try {
      // Both passes run from the last entry to the first, undoing the batch's moves in the
      // opposite order: whatever stops them leaves the pattern that locate reads.
      for (size_t i = journal.entries.size(); i-- > 0;) {
        const JournalEntry& entry = journal.entries[i];
        if (located[i] && located[i]->path == entry.final) {
          detail::EngineSteps::move(entry.final, entry.staging, located[i]->identity, located[i]->parentIdentity);
        }
      }
      for (size_t i = journal.entries.size(); i-- > 0;) {
        const JournalEntry& entry = journal.entries[i];
        if (located[i] && located[i]->path != entry.original) {
          detail::EngineSteps::move(entry.staging, entry.original, located[i]->identity, located[i]->parentIdentity);
        }
      }
    } catch (const detail::VolumeFull& full) {
      // A name may need a new block of its folder (ext4 puts a name only where its folder has
      // room, and in a hashed folder only in the block of its hash).
      throw RenameFailure("The volume that holds " + full.folder() +
                          " is full, so recovery could not give every file its original name back. Nothing was "
                          "lost, and the recovery journal was kept. Free some space on that volume, then choose "
                          "Recover original names again.");
    }
    steps.removeDurably(steps.journalFile(journal::kActiveName));
    for (size_t i = 0; i < journal.entries.size(); ++i) {
      if (!located[i]) outcome.notFound.push_back(Url::file(journal.entries[i].original));
    }
    return outcome;
  });
}

}  // namespace velotrim
