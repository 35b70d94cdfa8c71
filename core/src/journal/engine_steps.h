#pragma once

#include <string>
#include <utility>
#include <vector>

#include "journal/rename_journal.h"
#include "velotrim/types.h"
#include "velotrim/unique_fd.h"
#include "velotrim/url.h"

namespace velotrim::detail {

// The steps of RenameEngine, each using nothing but the journal folder. The engine runs the
// mutating ones only while it holds the lock; tests call them directly. Every step throws
// RenameFailure unless its comment names the platform's error; none keeps a descriptor open
// after it returns or throws.
struct EngineSteps {
  Url directory;  // the standardised journal folder

  Url journalFile(std::string_view name) const { return directory.appending(name); }

  // The bounded reader: opens without following a link, refuses anything but a regular file of
  // at most 128 MiB, and trusts nothing in the bytes. A read error is a SystemError.
  RenameJournal read(const Url& file) const;
  // Replaces destination (a file of the journal folder: only its name is used) durably and
  // atomically: exclusive temporary file, whole write, fsync, rename, fsync of the folder, every
  // name taken inside the folder as FileSafety::directoryFD reaches it (its failure is passed
  // on, before anything is written). On failure the destination keeps its previous content,
  // unless only the folder sync failed. A first commit never replaces: it fails ("could not be
  // committed") where the destination exists, so a pending journal can never be overwritten.
  enum class Commit { replacing, first };
  void persist(const RenameJournal& journal, const Url& destination, Commit commit = Commit::replacing) const;
  // Removes a file of the journal folder, reached as persist reaches it (the removal's
  // SystemError is passed on), and syncs the folder.
  void removeDurably(const Url& file) const;

  // Takes the exclusive lock on ".lock" (opened inside the folder as persist reaches it) without
  // waiting (flock, so it excludes other threads and processes alike); released when the
  // returned Lock is destroyed. Throws when it is held.
  class Lock {
   public:
    explicit Lock(UniqueFd fd) : fd_(std::move(fd)) {}
    Lock(Lock&&) = default;
    ~Lock();

   private:
    UniqueFd fd_;
  };
  Lock lock() const;
  template <typename Body>
  decltype(auto) withLock(Body&& body) const {
    Lock held = lock();
    return std::forward<Body>(body)();
  }

  // Checks the batch against the disk and writes "active.json" (completed false); nothing is
  // written when it throws.
  RenameJournal prepare(const std::vector<RenameIntent>& intents, JournalPurpose purpose) const;
  // prepare, both passes and the bookkeeping; failures after prepare are wrapped in the
  // "stopped safely" message and leave "active.json" for recovery.
  void perform(const std::vector<RenameIntent>& intents, JournalPurpose purpose) const;
  // One checked, exclusive rename inside one folder, followed by a sync of the folder.
  static void move(const std::string& source, const std::string& destination, const FileIdentity& identity,
                   const FileIdentity& parentIdentity);
  // Bookkeeping of a batch whose moves are done: "undo.json" written (rename) or removed
  // (undo), then "active.json" removed.
  void finish(const RenameJournal& journal) const;

  // Where one entry of an interrupted batch stands now: its staging, original or final path,
  // with the identities that the file and its folder have there (on a volume attached again
  // since, they carry its new device number; see sameFile).
  struct Located {
    std::string path;
    FileIdentity identity;
    FileIdentity parentIdentity;
  };
  // Every entry located, in order, or throws the "cannot find" message; nothing moves.
  std::vector<Located> locate(const RenameJournal& journal) const;
};

}  // namespace velotrim::detail
