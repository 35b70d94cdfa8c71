#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velotrim/rename_report.h"
#include "velotrim/types.h"
#include "velotrim/url.h"

namespace velotrim {

// What a recovery left alone: the files of the batch that were under none of their names (the
// original, the staging name and the new one) in a folder that is still the recorded one, such
// as a file deleted since, or one that an editor replaced with a new file of the same name. Every
// other file has its original name back, and no recovery waits any more.
struct RecoveryOutcome {
  std::vector<Url> notFound;  // their original locations, in the batch's order
};

// Renames batches in place through a durable journal in its folder, undoes the last completed
// batch and recovers an interrupted one. Holds nothing but its folder: two engines on one folder,
// in one process or two, behave as one, because the lock and the journal are files. Immutable and
// shareable across threads; execute, undo and recover block their thread and exclude each other
// through a non-blocking lock (a second one fails at once).
class RenameEngine {
 public:
  // Creates the folder (0700) with any missing parents and checks that it opens without passing
  // through a symbolic link. Throws.
  explicit RenameEngine(const Url& directory);

  const Url& directory() const { return directory_; }
  // These four read the journal state without a lock. hasRecovery throws when the journal
  // folder cannot be examined (an I/O error is never taken for "no interrupted batch"), and
  // undoCount when "undo.json" cannot be opened, examined or read (nor for "nothing to undo"); a
  // missing or damaged "undo.json" gives 0.
  bool hasRecovery() const;
  int64_t undoCount() const;
  std::optional<RenameReport> completedReport() const;
  std::vector<Url> journalFolders(bool recovery) const;

  void execute(const std::vector<RenameIntent>& intents);
  void undo();
  RecoveryOutcome recover();

 private:
  Url directory_;
};

}  // namespace velotrim
