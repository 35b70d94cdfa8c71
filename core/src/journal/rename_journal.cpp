#include "journal/rename_journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <unordered_set>

#include "platform/json.h"
#include "platform/system_error.h"
#include "platform/unicode.h"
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
  object["fileSystemType"] = identity.fileSystemType;
  object["fileSystemID"] = identity.fileSystemID;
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

// Takes the events of JsonScanner straight into a RenameJournal, so that reading holds the
// bytes and the entries, never a tree of the document. Values of unknown keys are skipped by
// counting their nesting, without building them.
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
  bool signedNumber(int64_t value) { return integer(value); }
  bool unsignedNumber(uint64_t value) { return integer(value); }
  bool floatNumber(double) {
    scalar();
    return level_ != 0;
  }
  bool string(std::string& value) {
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

  bool startObject() {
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
  bool endObject() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    if (level_ == kIdentity) {
      level_ = kEntry;
      // The volume's kind and ID came later: a journal without them reads as one with 0, unknown.
      const bool complete = std::all_of(identitySlots_.begin(), identitySlots_.begin() + 4,
                                        [](Slot slot) { return slot == good; }) &&
                            std::none_of(identitySlots_.begin() + 4, identitySlots_.end(),
                                         [](Slot slot) { return slot == bad; });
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
  bool startArray() {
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
  bool endArray() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    level_ = kRoot;
    return true;
  }
  bool key(std::string& name) {
    if (skipDepth_ == 0) pending_[level_] = keyAt(level_, name);
    return true;
  }
  // Whether the next string's content matters; otherwise only its presence does.
  bool wantsText() {
    if (!target()) return false;
    switch (currentKey()) {
      case Key::id: case Key::purpose: case Key::original: case Key::final: case Key::staging: return true;
      default: return false;
    }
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
    device, inode, birthSeconds, birthNanos,                 // an identity
    fileSystemType, fileSystemID                             // an identity, optional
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
        {"birthNanos", Key::birthNanos}, {"fileSystemType", Key::fileSystemType},
        {"fileSystemID", Key::fileSystemID}};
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
      case Key::fileSystemType:
        fitted = fits<uint64_t>(value);
        identity_.fileSystemType = static_cast<uint64_t>(value);
        break;
      case Key::fileSystemID:
        fitted = fits<uint64_t>(value);
        identity_.fileSystemID = static_cast<uint64_t>(value);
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
  std::array<Slot, 6> identitySlots_{};  // device, inode, birthSeconds, birthNanos, then the optional
                                         // fileSystemType, fileSystemID
  std::array<Key, 5> pending_{};         // the last key read at each object level
  int level_ = 0;
  size_t skipDepth_ = 0;
  size_t entryCount_ = 0;
  bool finished_ = false;
};

// A strict JSON reader over the bytes, with the platform JSON parser's grammar and refusals
// (RFC 8259 text, one optional UTF-8 byte-order mark first, no comments, a number beyond the
// range of double refused), that hands each value to a Reader as it passes. It copies nothing
// but the strings the reader wants and keeps one bit per open container.
class JsonScanner {
 public:
  JsonScanner(std::string_view text, Reader& reader)
      : at_(text.data()), end_(text.data() + text.size()), reader_(reader) {}

  // True when the text is one JSON value and the reader took every event.
  bool run() {
    if (at_ != end_ && static_cast<unsigned char>(*at_) == 0xEF) {
      if (end_ - at_ < 3 || static_cast<unsigned char>(at_[1]) != 0xBB || static_cast<unsigned char>(at_[2]) != 0xBF) {
        return false;
      }
      at_ += 3;
    }
    for (;;) {
      // A value is due.
      skipSpace();
      if (at_ == end_) return false;
      const char c = *at_;
      if (c == '{') {
        ++at_;
        if (!reader_.startObject()) return false;
        skipSpace();
        if (at_ != end_ && *at_ == '}') {
          ++at_;
          if (!reader_.endObject()) return false;
        } else {
          if (!member()) return false;
          inArray_.push_back(false);
          continue;
        }
      } else if (c == '[') {
        ++at_;
        if (!reader_.startArray()) return false;
        skipSpace();
        if (at_ != end_ && *at_ == ']') {
          ++at_;
          if (!reader_.endArray()) return false;
        } else {
          inArray_.push_back(true);
          continue;
        }
      } else if (!scalar()) {
        return false;
      }
      // A value ended: close containers until one goes on with another value.
      for (;;) {
        skipSpace();
        // As for the platform parser, a NUL byte after the value ends the text like its end.
        if (inArray_.empty()) return at_ == end_ || *at_ == '\0';
        if (at_ == end_) return false;
        const char next = *at_++;
        if (next == ',') {
          if (!inArray_.back() && !member()) return false;
          break;
        }
        if (next != (inArray_.back() ? ']' : '}')) return false;
        if (!(inArray_.back() ? reader_.endArray() : reader_.endObject())) return false;
        inArray_.pop_back();
      }
    }
  }

 private:
  void skipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  // A key and its colon; the value follows.
  bool member() {
    skipSpace();
    if (at_ == end_ || *at_ != '"') return false;
    ++at_;
    // No key the reader knows is longer than this: a longer one is unknown, so it is checked
    // but not kept.
    constexpr size_t kLongestKey = 16;
    bool whole = true;
    if (!string(kLongestKey, whole)) return false;
    if (!whole) text_.clear();
    if (!reader_.key(text_)) return false;
    skipSpace();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    return true;
  }

  bool scalar() {
    const char c = *at_;
    if (c == '"') {
      ++at_;
      bool whole = true;
      if (!string(reader_.wantsText() ? std::numeric_limits<size_t>::max() : 0, whole)) return false;
      return reader_.string(text_);
    }
    if (c == 't') return literal("true") && reader_.boolean(true);
    if (c == 'f') return literal("false") && reader_.boolean(false);
    if (c == 'n') return literal("null") && reader_.null();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    return false;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hexadecimal digits after "\u", or -1.
  int codeUnit() {
    if (end_ - at_ < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexDigit(at_[i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    at_ += 4;
    return value;
  }

  void append(char32_t scalar, size_t limit, bool& whole) {
    const size_t before = text_.size();
    unicode::appendUtf8(text_, scalar);
    if (text_.size() > limit) {
      text_.resize(before);
      whole = false;
    }
  }

  // The rest of a string after its opening quote. Its content goes to text_ as long as it fits
  // in limit bytes (whole tells whether all of it did); the raw text must be UTF-8 throughout.
  bool string(size_t limit, bool& whole) {
    text_.clear();
    const char* const start = at_;
    const char* run = at_;  // unescaped bytes not yet copied
    auto flush = [&](const char* upTo) {
      const size_t length = static_cast<size_t>(upTo - run);
      if (text_.size() + length > limit) {
        whole = false;
      } else {
        text_.append(run, length);
      }
    };
    for (;;) {
      if (at_ == end_) return false;
      const unsigned char c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        if (whole) flush(at_);
        const std::string_view raw(start, static_cast<size_t>(at_ - start));
        ++at_;
        return unicode::isValidUtf8(raw);
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        ++at_;
        continue;
      }
      if (whole) flush(at_);
      ++at_;
      if (at_ == end_) return false;
      const char escape = *at_++;
      char32_t scalar = 0;
      switch (escape) {
        case '"': scalar = '"'; break;
        case '\\': scalar = '\\'; break;
        case '/': scalar = '/'; break;
        case 'b': scalar = '\b'; break;
        case 'f': scalar = '\f'; break;
        case 'n': scalar = '\n'; break;
        case 'r': scalar = '\r'; break;
        case 't': scalar = '\t'; break;
        case 'u': {
          const int first = codeUnit();
          if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
          scalar = static_cast<char32_t>(first);
          if (first >= 0xD800 && first <= 0xDBFF) {
            if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
            at_ += 2;
            const int second = codeUnit();
            if (second < 0xDC00 || second > 0xDFFF) return false;
            scalar = 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) +
                     (static_cast<char32_t>(second) - 0xDC00);
          }
          break;
        }
        default: return false;
      }
      if (whole) append(scalar, limit, whole);
      run = at_;
    }
  }

  // A number: an integer without a fraction or exponent that fits 64 bits (unsigned without a
  // minus sign, signed with one), or else a double, which must be finite.
  bool number() {
    const char* const start = at_;
    const bool negative = *at_ == '-';
    if (negative) ++at_;
    auto digits = [&] {
      const char* first = at_;
      while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
      return at_ - first;
    };
    const char* const integerStart = at_;
    if (at_ == end_) return false;
    if (*at_ == '0') {
      ++at_;
    } else if (digits() == 0) {
      return false;
    }
    const char* const integerEnd = at_;
    const char* fractionStart = at_;
    const char* fractionEnd = at_;
    bool isInteger = true;
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      fractionStart = at_;
      if (digits() == 0) return false;
      fractionEnd = at_;
      isInteger = false;
    }
    int64_t exponent = 0;
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      bool exponentNegative = false;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) exponentNegative = *at_++ == '-';
      const char* exponentStart = at_;
      if (digits() == 0) return false;
      for (const char* d = exponentStart; d != at_; ++d) {
        if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (*d - '0');
      }
      if (exponentNegative) exponent = -exponent;
      isInteger = false;
    }
    if (isInteger) {
      if (negative) {
        int64_t value = 0;
        if (std::from_chars(start, at_, value).ec == std::errc()) return reader_.signedNumber(value);
      } else {
        uint64_t value = 0;
        if (std::from_chars(start, at_, value).ec == std::errc()) return reader_.unsignedNumber(value);
      }
    }
    double value = 0;
    const std::from_chars_result parsed = std::from_chars(start, at_, value);
    if (parsed.ec == std::errc::result_out_of_range) {
      // Too large or too small for a double: too small is zero, too large is refused. The
      // decimal exponent of the first significant digit tells which.
      int64_t lead = 0;
      const char* d = integerStart;
      while (d != integerEnd && *d == '0') ++d;
      if (d != integerEnd) {
        lead = (integerEnd - d) - 1;
      } else {
        d = fractionStart;
        while (d != fractionEnd && *d == '0') ++d;
        lead = -((d - fractionStart) + 1);
      }
      if (lead + exponent > 0) return false;
      value = 0;
    } else if (parsed.ec != std::errc()) {
      return false;
    }
    return reader_.floatNumber(value);
  }

  const char* at_;
  const char* const end_;
  Reader& reader_;
  std::string text_;
  std::vector<bool> inArray_;  // the open containers, innermost last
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
  if (JsonScanner(bytes, reader).run()) decoded = reader.result();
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
