#include "journal/rename_journal.h"

#include <algorithm>
#include <array>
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

// A JSON integer that fits T. The parser reports a number without a minus sign as unsigned and
// one with a minus sign as signed; fractions and exponents are never integers here.
template <typename T>
bool fits(uint64_t value) {
  return value <= static_cast<uint64_t>(std::numeric_limits<T>::max());
}
template <typename T>
bool fits(int64_t value) {
  if constexpr (std::numeric_limits<T>::is_signed) {
    return value >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
           value <= static_cast<int64_t>(std::numeric_limits<T>::max());
  } else {
    return value >= 0;
  }
}

// Streams the parser's events straight into a RenameJournal, so that reading holds the bytes,
// the entries and the token being parsed, never a tree of the document. Values of unknown keys
// are skipped by counting their nesting, without building them.
//
// A key that appears twice in one object takes its last value, as a parsed document would: a
// wrong value is therefore only noted (Slot::bad) and decides the outcome when its object ends,
// since a later duplicate may still replace it.
//
// After kMaxEntries entries nothing more is kept, but the rest is still parsed and type-checked:
// such a journal is refused as unsupported only if it would have decoded, and a fault later in
// the text keeps it damaged.
class Reader {
 public:
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // Each event returns false when the text can only end in the damaged message, which stops the
  // parser; a scalar where the journal's object belongs is such a case.
  bool null() {
    scalar();
    return level_ != 0;
  }
  bool boolean(bool value) {
    if (Slot* slot = scalar(); slot && currentKey() == Key::completed) {
      journal_.completed = value;
      *slot = good;
    }
    return level_ != 0;
  }
  bool number_integer(int64_t value) { return integer(value); }
  bool number_unsigned(uint64_t value) { return integer(value); }
  bool number_float(double, const string_t&) {
    scalar();
    return level_ != 0;
  }
  bool binary(binary_t&) { return false; }
  bool string(string_t& value) {
    Slot* slot = scalar();
    if (!slot) return level_ != 0;
    switch (currentKey()) {
      case Key::id:
        if (std::optional<Uuid> id = Uuid::parse(value)) {
          journal_.id = *id;
          *slot = good;
        }
        break;
      case Key::purpose:
        if (value == "rename" || value == "undo") {
          journal_.purpose = value == "rename" ? JournalPurpose::rename : JournalPurpose::undo;
          *slot = good;
        }
        break;
      case Key::original:
        entry_.original = std::move(value);
        *slot = good;
        break;
      case Key::final:
        entry_.final = std::move(value);
        *slot = good;
        break;
      case Key::staging:
        entry_.staging = std::move(value);
        *slot = good;
        break;
      default:
        break;
    }
    return true;
  }

  bool start_object(size_t) {
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    if (level_ == 0) {
      if (finished_) return false;
      level_ = kRoot;
      return true;
    }
    if (level_ == kEntries) {
      level_ = kEntry;
      entry_ = JournalEntry{};
      entrySlots_ = {};
      pending_[kEntry] = Key::unknown;
      return true;
    }
    if (level_ == kEntry && (pending_[kEntry] == Key::identity || pending_[kEntry] == Key::parentIdentity)) {
      level_ = kIdentity;
      identity_ = FileIdentity{};
      identitySlots_ = {};
      pending_[kIdentity] = Key::unknown;
      return true;
    }
    return skipContainer();
  }
  bool end_object() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    if (level_ == kIdentity) {
      level_ = kEntry;
      const bool complete = all(identitySlots_);
      if (pending_[kEntry] == Key::identity) {
        entry_.identity = identity_;
        entrySlots_[0] = complete ? good : bad;
      } else {
        entry_.parentIdentity = identity_;
        entrySlots_[1] = complete ? good : bad;
      }
    } else if (level_ == kEntry) {
      level_ = kEntries;
      if (!all(entrySlots_)) {
        rootSlots_[4] = bad;
      } else if (rootSlots_[4] == good && entryCount_++ < kMaxEntries) {
        journal_.entries.push_back(std::move(entry_));
      }
    } else {
      level_ = 0;
      finished_ = true;
    }
    return true;
  }
  bool start_array(size_t) {
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    if (level_ == 0) return false;
    if (level_ == kRoot && pending_[kRoot] == Key::entries) {
      level_ = kEntries;
      rootSlots_[4] = good;
      journal_.entries.clear();
      entryCount_ = 0;
      return true;
    }
    return skipContainer();
  }
  bool end_array() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    level_ = kRoot;
    return true;
  }
  bool key(string_t& name) {
    if (skipDepth_ == 0) pending_[level_] = keyAt(level_, name);
    return true;
  }
  template <typename Exception>
  bool parse_error(size_t, const std::string&, const Exception&) {
    return false;
  }

  // The journal, once the whole text was one object holding every key with a sound value.
  std::optional<RenameJournal> result() {
    if (!finished_ || !all(rootSlots_)) return std::nullopt;
    return std::move(journal_);
  }
  // How many entries the journal's last "entries" array held, also beyond those kept.
  size_t entryCount() const { return entryCount_; }

 private:
  enum Slot : uint8_t { absent, bad, good };
  enum class Key : uint8_t {
    unknown, version, id, completed, purpose, entries,       // the journal
    original, final, staging, identity, parentIdentity,      // an entry
    device, inode, birthSeconds, birthNanos                  // an identity
  };
  // Nesting of the known containers: the journal, its entries array, an entry, an identity.
  static constexpr int kRoot = 1, kEntries = 2, kEntry = 3, kIdentity = 4;

  static Key keyAt(int level, std::string_view name) {
    static constexpr std::pair<std::string_view, Key> kRootKeys[] = {
        {"version", Key::version}, {"id", Key::id}, {"completed", Key::completed},
        {"purpose", Key::purpose}, {"entries", Key::entries}};
    static constexpr std::pair<std::string_view, Key> kEntryKeys[] = {
        {"original", Key::original}, {"final", Key::final}, {"staging", Key::staging},
        {"identity", Key::identity}, {"parentIdentity", Key::parentIdentity}};
    static constexpr std::pair<std::string_view, Key> kIdentityKeys[] = {
        {"device", Key::device}, {"inode", Key::inode}, {"birthSeconds", Key::birthSeconds},
        {"birthNanos", Key::birthNanos}};
    auto find = [&](const auto& keys) {
      for (const auto& [text, key] : keys) {
        if (text == name) return key;
      }
      return Key::unknown;
    };
    return level == kRoot ? find(kRootKeys) : level == kEntry ? find(kEntryKeys) : find(kIdentityKeys);
  }

  template <size_t N>
  static bool all(const std::array<Slot, N>& slots) {
    return std::all_of(slots.begin(), slots.end(), [](Slot slot) { return slot == good; });
  }

  // The key whose value arrives now; an element of "entries" has none.
  Key currentKey() const { return level_ == kEntries ? Key::unknown : pending_[level_]; }

  // The slot that a value arriving now decides, or null when the value belongs to an unknown
  // key or to a value being skipped. A scalar element of "entries" spoils the array.
  Slot* target() {
    if (skipDepth_ > 0 || level_ == 0) return nullptr;
    if (level_ == kEntries) return &rootSlots_[4];
    const Key key = pending_[level_];
    switch (key) {
      case Key::unknown: return nullptr;
      case Key::version: case Key::id: case Key::completed: case Key::purpose: case Key::entries:
        return &rootSlots_[static_cast<size_t>(key) - static_cast<size_t>(Key::version)];
      case Key::original: return &entrySlots_[2];
      case Key::final: return &entrySlots_[3];
      case Key::staging: return &entrySlots_[4];
      case Key::identity: return &entrySlots_[0];
      case Key::parentIdentity: return &entrySlots_[1];
      default: return &identitySlots_[static_cast<size_t>(key) - static_cast<size_t>(Key::device)];
    }
  }

  // A scalar value: its slot is marked bad here and made good by the caller if the value fits.
  Slot* scalar() {
    Slot* slot = target();
    if (slot) *slot = bad;
    return slot;
  }

  // An object or array where none is expected: the slot is spoilt and the value skipped.
  bool skipContainer() {
    if (Slot* slot = target()) *slot = bad;
    skipDepth_ = 1;
    return true;
  }

  template <typename Number>
  bool integer(Number value) {
    Slot* slot = scalar();
    if (!slot) return level_ != 0;
    bool fitted = false;
    switch (currentKey()) {
      case Key::version:
        fitted = fits<int64_t>(value);
        journal_.version = static_cast<int64_t>(value);
        break;
      case Key::device:
        fitted = fits<int32_t>(value);
        identity_.device = static_cast<int32_t>(value);
        break;
      case Key::inode:
        fitted = fits<uint64_t>(value);
        identity_.inode = static_cast<uint64_t>(value);
        break;
      case Key::birthSeconds:
        fitted = fits<int64_t>(value);
        identity_.birthSeconds = static_cast<int64_t>(value);
        break;
      case Key::birthNanos:
        fitted = fits<int64_t>(value);
        identity_.birthNanos = static_cast<int64_t>(value);
        break;
      default:
        break;
    }
    if (fitted) *slot = good;
    return true;
  }

  RenameJournal journal_;
  JournalEntry entry_;
  FileIdentity identity_;
  std::array<Slot, 5> rootSlots_{};      // version, id, completed, purpose, entries
  std::array<Slot, 5> entrySlots_{};     // identity, parentIdentity, original, final, staging
  std::array<Slot, 4> identitySlots_{};  // device, inode, birthSeconds, birthNanos
  std::array<Key, 5> pending_{};         // the last key read at each object level
  int level_ = 0;
  size_t skipDepth_ = 0;
  size_t entryCount_ = 0;
  bool finished_ = false;
};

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
  Reader reader;
  std::optional<RenameJournal> decoded;
  try {
    if (Json::sax_parse(bytes.begin(), bytes.end(), &reader)) decoded = reader.result();
  } catch (const Json::exception&) {
    decoded.reset();
  }
  if (!decoded) throw RenameFailure(kDamaged);
  const RenameJournal& journal = *decoded;
  if (journal.version != 1 || reader.entryCount() == 0 || reader.entryCount() > kMaxEntries) {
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
  return std::move(*decoded);
}

}  // namespace velotrim::journal
