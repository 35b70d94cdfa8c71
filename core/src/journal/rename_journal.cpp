#include "journal/rename_journal.h"

#include <cerrno>
#include <limits>
#include <optional>
#include <unordered_set>

#include "platform/json.h"
#include "platform/system_error.h"
#include "velotrim/error.h"
#include "velotrim/filename.h"
#include "velotrim/url.h"

namespace velotrim::journal {
namespace {

using platform::Json;

const char* const kDamaged = "The rename journal is damaged. Keep it for support; no files were changed.";
const char* const kUnsupported = "Unsupported rename journal.";
const char* const kUnsafe = "The rename journal failed safety checks. No files were changed.";

// Thrown inside decoding for any mismatch with the format; turned into the damaged message.
struct Malformed {};

std::string_view purposeText(JournalPurpose purpose) {
  return purpose == JournalPurpose::rename ? "rename" : "undo";
}

Json identityJson(const FileIdentity& identity) {
  Json object = Json::object();
  object["device"] = identity.device;
  object["inode"] = identity.inode;
  object["birthSeconds"] = identity.birthSeconds;
  object["birthNanos"] = identity.birthNanos;
  return object;
}

const Json& member(const Json& object, const char* key) {
  if (!object.is_object()) throw Malformed{};
  auto found = object.find(key);
  if (found == object.end()) throw Malformed{};
  return *found;
}

// A JSON integer that fits T; floating-point numbers are not integers here.
template <typename T>
T integer(const Json& value) {
  if (value.is_number_unsigned()) {
    uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) throw Malformed{};
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    int64_t v = value.get<int64_t>();
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
        throw Malformed{};
      }
    } else {
      if (v < 0) throw Malformed{};
    }
    return static_cast<T>(v);
  }
  throw Malformed{};
}

const std::string& string(const Json& value) {
  if (!value.is_string()) throw Malformed{};
  return value.get_ref<const std::string&>();
}

FileIdentity identityFrom(const Json& object) {
  FileIdentity identity;
  identity.device = integer<int32_t>(member(object, "device"));
  identity.inode = integer<uint64_t>(member(object, "inode"));
  identity.birthSeconds = integer<int64_t>(member(object, "birthSeconds"));
  identity.birthNanos = integer<int64_t>(member(object, "birthNanos"));
  return identity;
}

RenameJournal journalFrom(const Json& root) {
  RenameJournal journal;
  journal.version = integer<int64_t>(member(root, "version"));
  std::optional<Uuid> id = Uuid::parse(string(member(root, "id")));
  if (!id) throw Malformed{};
  journal.id = *id;
  const Json& completed = member(root, "completed");
  if (!completed.is_boolean()) throw Malformed{};
  journal.completed = completed.get<bool>();
  const std::string& purpose = string(member(root, "purpose"));
  if (purpose == "rename") {
    journal.purpose = JournalPurpose::rename;
  } else if (purpose == "undo") {
    journal.purpose = JournalPurpose::undo;
  } else {
    throw Malformed{};
  }
  const Json& entries = member(root, "entries");
  if (!entries.is_array()) throw Malformed{};
  journal.entries.reserve(std::min<size_t>(entries.size(), kMaxEntries + 1));
  for (const Json& object : entries) {
    JournalEntry entry;
    entry.original = string(member(object, "original"));
    entry.final = string(member(object, "final"));
    entry.staging = string(member(object, "staging"));
    entry.identity = identityFrom(member(object, "identity"));
    entry.parentIdentity = identityFrom(member(object, "parentIdentity"));
    journal.entries.push_back(std::move(entry));
  }
  return journal;
}

// Absolute, and already in the standardised form: no "." or ".." component, no repeated or
// trailing slash.
bool isStandardAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/' && Url::file(path).standardized().path() == path;
}

std::string folderOf(const std::string& path) { return Url::file(path).deletingLastPathComponent().path(); }

bool entryIsSafe(const RenameJournal& journal, size_t index) {
  const JournalEntry& entry = journal.entries[index];
  for (const std::string* path : {&entry.original, &entry.final, &entry.staging}) {
    if (!isStandardAbsolute(*path)) return false;
  }
  const std::string folder = folderOf(entry.original);
  if (folderOf(entry.final) != folder || folderOf(entry.staging) != folder) return false;
  if (Url::file(entry.staging).lastPathComponent() != stagingName(journal.id, index)) return false;
  if (Filename::problem(Url::file(entry.original).lastPathComponent())) return false;
  if (Filename::problem(Url::file(entry.final).lastPathComponent())) return false;
  return true;
}

}  // namespace

std::string stagingName(const Uuid& id, size_t index) {
  return ".velotrim-" + id.string() + "-" + std::to_string(index);
}

std::string encode(const RenameJournal& journal) {
  Json entries = Json::array();
  for (const JournalEntry& entry : journal.entries) {
    Json object = Json::object();
    object["original"] = entry.original;
    object["final"] = entry.final;
    object["staging"] = entry.staging;
    object["identity"] = identityJson(entry.identity);
    object["parentIdentity"] = identityJson(entry.parentIdentity);
    entries.push_back(std::move(object));
  }
  Json root = Json::object();
  root["version"] = journal.version;
  root["id"] = journal.id.string();
  root["completed"] = journal.completed;
  root["purpose"] = purposeText(journal.purpose);
  root["entries"] = std::move(entries);
  try {
    return platform::dumpCompact(root);
  } catch (const Json::exception&) {
    // The only failure of a strict dump: a string that is not valid UTF-8.
    throw platform::systemError(EILSEQ, "The recovery journal could not be encoded");
  }
}

RenameJournal decode(std::string_view bytes) {
  RenameJournal journal;
  try {
    Json root = Json::parse(bytes.begin(), bytes.end());
    if (!root.is_object()) throw Malformed{};
    journal = journalFrom(root);
  } catch (const Malformed&) {
    throw RenameFailure(kDamaged);
  } catch (const Json::exception&) {
    throw RenameFailure(kDamaged);
  }
  if (journal.version != 1 || journal.entries.empty() || journal.entries.size() > kMaxEntries) {
    throw RenameFailure(kUnsupported);
  }
  std::unordered_set<std::string> originals;
  std::unordered_set<std::string> finals;
  std::unordered_set<FileIdentity> identities;
  for (size_t i = 0; i < journal.entries.size(); ++i) {
    const JournalEntry& entry = journal.entries[i];
    if (!entryIsSafe(journal, i)) throw RenameFailure(kUnsafe);
    if (!originals.insert(entry.original).second || !finals.insert(entry.final).second ||
        !identities.insert(entry.identity).second) {
      throw RenameFailure(kUnsafe);
    }
  }
  return journal;
}

}  // namespace velotrim::journal
