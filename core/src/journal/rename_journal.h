#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velotrim/types.h"
#include "velotrim/uuid.h"

namespace velotrim {

// What a journal records: a batch rename started by the user, or the undo of the last one.
enum class JournalPurpose { rename, undo };

// One file of a journal: absolute, standardised paths in one folder, and the identities that
// every later move of the file must find again.
struct JournalEntry {
  std::string original;
  std::string final;
  std::string staging;
  FileIdentity identity;
  FileIdentity parentIdentity;

  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// The journal of one batch, as it is stored in "active.json" or "undo.json".
struct RenameJournal {
  int64_t version = 1;
  Uuid id;
  bool completed = false;
  JournalPurpose purpose = JournalPurpose::rename;
  std::vector<JournalEntry> entries;

  friend bool operator==(const RenameJournal&, const RenameJournal&) = default;
};

namespace journal {

inline constexpr size_t kMaxEntries = 5000;
inline constexpr size_t kMaxPathBytes = 1023;
inline constexpr size_t kMaxFileBytes = 134'217'728;  // 128 MiB, both written and read

inline constexpr std::string_view kActiveName = "active.json";
inline constexpr std::string_view kUndoName = "undo.json";
inline constexpr std::string_view kLockName = ".lock";

// ".velotrim-" + the batch identifier + "-" + the entry's position.
std::string stagingName(const Uuid& id, size_t index);

// A temporary file of the journal folder: ".journal-" + a fresh identifier; and whether a name
// has exactly that form (the identifier in its upper-case form, nothing before or after).
std::string temporaryName(const Uuid& id);
bool isTemporaryName(std::string_view name);

// The compact JSON text of a journal, keys in the format's order, every "/" as "\/". An entry
// whose text is not valid UTF-8 cannot be encoded: throws SystemError.
std::string encode(const RenameJournal& journal);

// Decodes journal bytes and runs every check a read makes after the bytes are in memory: the
// format, the version and entry count, and the safety checks of each entry. Any input that is
// not a sound journal gives a RenameFailure with the reader's message.
RenameJournal decode(std::string_view bytes);

}  // namespace journal
}  // namespace velotrim
