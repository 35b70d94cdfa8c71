// The journal folder's storage operations: the bounded reader, the durable writer, durable
// removal and the engine lock.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "journal/engine_steps.h"
#include "platform/filesystem.h"
#include "platform/system_error.h"
#include "velotrim/error.h"
#include "velotrim/file_safety.h"
#include "velotrim/uuid.h"

namespace velotrim::detail {
namespace {

// A folder entry's removal or replacement survives a power loss only once the folder itself is
// synced; the file's own fsync does not cover its name.
void syncFolder(const UniqueFd& folder) {
  if (platform::syncFd(folder.get()) != 0) throw RenameFailure("Cannot sync the journal folder to disk.");
}

// Whether opening a journal failed because no file that could be one is there: no such name, a
// symbolic link, a socket. Anything else (an I/O error, a lost volume, no permission) is a
// journal that may be there but cannot be read.
bool noJournalThere(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENXIO; }

// The bounded reader. With diskErrors, a failure of the disk itself while the file is opened or
// examined throws SystemError instead of the reader's refusal; a read error always does.
RenameJournal readJournal(const Url& file, bool diskErrors) {
  platform::OpenResult opened = platform::openFile(file.path(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (!opened.fd) {
    if (diskErrors && !noJournalThere(opened.error)) {
      throw platform::systemError(opened.error, "The rename journal could not be opened");
    }
    throw RenameFailure("No readable rename journal was found.");
  }
  platform::StatResult status = platform::statFd(opened.fd.get());
  if (diskErrors && status.error != 0) {
    throw platform::systemError(status.error, "The rename journal could not be examined");
  }
  if (status.error != 0 || !S_ISREG(status.status.mode) || status.size > journal::kMaxFileBytes) {
    throw RenameFailure(
        "The rename journal is not a regular file or exceeds the safe size limit. No files were changed.");
  }
  // One byte more than the limit tells a file that grew after fstat from one that fits.
  std::string bytes = platform::readUpTo(opened.fd.get(), journal::kMaxFileBytes + 1, "The rename journal");
  if (bytes.size() > journal::kMaxFileBytes) {
    throw RenameFailure("The rename journal exceeds the safe size limit. No files were changed.");
  }
  return journal::decode(bytes);
}

// Temporary files that a persist cut short left behind: a crash between creating one and
// committing it, or a removal that failed after a hard-link commit. Only the holder of the lock
// writes the journal, so while it is held every name of that exact form is a leftover. Removing
// them is housekeeping: what fails stays for the next time and never stops the operation.
void removeLeftoverTemporaries(const Url& directory) {
  try {
    const UniqueFd folder = FileSafety::directoryFD(directory);
    bool removed = false;
    for (const std::string& name : platform::listDirectory(FileSafety::directoryFD(directory), directory.path())) {
      if (!journal::isTemporaryName(name)) continue;
      try {
        platform::removeFileAt(folder.get(), name, directory.appending(name).path());
        removed = true;
      } catch (const Error&) {
      }
    }
    if (removed) (void)platform::syncFd(folder.get());
  } catch (const Error&) {
  }
}

}  // namespace

RenameJournal EngineSteps::read(const Url& file) const { return readJournal(file, false); }

std::optional<RenameJournal> EngineSteps::readState(const Url& file) const {
  try {
    return readJournal(file, true);
  } catch (const RenameFailure&) {
    return std::nullopt;
  }
}

void EngineSteps::persist(const RenameJournal& journal, const Url& destination, Commit commit) const {
  bool fits = journal.entries.size() <= journal::kMaxEntries;
  for (const JournalEntry& entry : journal.entries) {
    if (!fits) break;
    for (const std::string* path : {&entry.original, &entry.final, &entry.staging}) {
      if (path->size() > journal::kMaxPathBytes) fits = false;
    }
  }
  if (!fits) {
    throw RenameFailure(
        "The batch or a complete file path is too large to journal safely. Shorten the folder path or "
        "filename. No new files were renamed.");
  }
  const std::string data = journal::encode(journal);
  if (data.size() > journal::kMaxFileBytes) {
    throw RenameFailure("This batch exceeds the safe journal size limit. No new files were renamed.");
  }

  // Every name below is taken inside the folder reached without following a link, so no link
  // anywhere in the journal folder's path can send the journal elsewhere.
  const UniqueFd folder = FileSafety::directoryFD(directory);
  const std::string temporary = journal::temporaryName(Uuid::random());
  platform::OpenResult opened = platform::openFileAt(folder.get(), temporary,
                                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (!opened.fd) {
    throw RenameFailure("Cannot save a recovery journal. Check available disk space and folder access.");
  }
  // From here the temporary file is ours: whatever ends persist closes it and, unless it was
  // renamed into place, removes it.
  platform::TemporaryFile file(folder.get(), temporary, std::move(opened.fd));

  if (!platform::writeAll(file.fd(), data.data(), data.size())) {
    throw RenameFailure("Could not write the recovery journal. No new operation can start.");
  }
  if (platform::syncFd(file.fd()) != 0) throw RenameFailure("The recovery journal could not be saved to disk.");
  const std::string name = destination.lastPathComponent();
  const platform::NoReplaceCommit committed =
      commit == Commit::first
          ? platform::commitNoReplaceAt(folder.get(), temporary.c_str(), name.c_str())
          : platform::NoReplaceCommit{platform::renameReplacingAt(folder.get(), temporary.c_str(), name.c_str())};
  if (committed.error != 0) {
    const std::string why =
        committed.linked && platform::hardLinksUnsupported(committed.error)
            ? "its volume can neither rename without the risk of replacing a file nor make hard links (" +
                  platform::errorText(committed.error) + ")"
            : platform::errorText(committed.error);
    throw RenameFailure("The recovery journal could not be committed: " + why + ".");
  }
  file.committed();
  syncFolder(folder);
}

void EngineSteps::removeDurably(const Url& file) const {
  const UniqueFd folder = FileSafety::directoryFD(directory);
  platform::removeFileAt(folder.get(), file.lastPathComponent(), file.path());
  syncFolder(folder);
}

EngineSteps::Lock::~Lock() {
  if (fd_) platform::unlock(fd_.get());
}

EngineSteps::Lock EngineSteps::lock() const {
  platform::OpenResult opened;
  try {
    const UniqueFd folder = FileSafety::directoryFD(directory);
    opened = platform::openFileAt(folder.get(), std::string(journal::kLockName), O_RDWR | O_CREAT | O_NOFOLLOW,
                                  S_IRUSR | S_IWUSR);
  } catch (const Error&) {
    // A journal folder that cannot be reached safely is a lock that cannot be opened.
  }
  if (!opened.fd) throw RenameFailure("Cannot open the rename lock.");
  if (platform::lockExclusiveNow(opened.fd.get()) != 0) {
    throw RenameFailure("Another Velotrim operation is running. Try again when it finishes.");
  }
  Lock held(std::move(opened.fd));
  removeLeftoverTemporaries(directory);
  return held;
}

}  // namespace velotrim::detail
