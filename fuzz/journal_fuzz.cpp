// The journal reader trusts nothing in the file: any bytes either decode into a journal that
// passed every check, or give one of the reader's own refusals. A decoded journal must survive
// a round trip through the writer unchanged.
//
// The reader streams the text; it must accept and refuse exactly what a reader that first builds
// the whole document does. That reference is kept here only, as the yardstick: its outcome
// (the damaged or unsupported message, or a journal that then meets the same safety checks) must
// be the streaming reader's.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "journal/rename_journal.h"
#include "platform/json.h"
#include "velotrim/error.h"

namespace {

using namespace velotrim;
using platform::Json;

struct Malformed {};

const Json& member(const Json& object, const char* key) {
  if (!object.is_object()) throw Malformed{};
  auto found = object.find(key);
  if (found == object.end()) throw Malformed{};
  return *found;
}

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

const std::string& text(const Json& value) {
  if (!value.is_string()) throw Malformed{};
  return value.get_ref<const std::string&>();
}

FileIdentity identityFrom(const Json& object) {
  FileIdentity identity;
  identity.device = integer<int32_t>(member(object, "device"));
  identity.inode = integer<uint64_t>(member(object, "inode"));
  identity.birthSeconds = integer<int64_t>(member(object, "birthSeconds"));
  identity.birthNanos = integer<int64_t>(member(object, "birthNanos"));
  // Optional: journals written before the volume was recorded lack them.
  if (object.contains("fileSystemType")) identity.fileSystemType = integer<uint64_t>(object["fileSystemType"]);
  if (object.contains("fileSystemID")) identity.fileSystemID = integer<uint64_t>(object["fileSystemID"]);
  return identity;
}

// The document-building reader: the journal, or nothing when the text is damaged.
std::optional<RenameJournal> documentDecode(std::string_view bytes) {
  try {
    Json root = Json::parse(bytes.begin(), bytes.end());
    if (!root.is_object()) return std::nullopt;
    RenameJournal journal;
    journal.version = integer<int64_t>(member(root, "version"));
    std::optional<Uuid> id = Uuid::parse(text(member(root, "id")));
    if (!id) return std::nullopt;
    journal.id = *id;
    const Json& completed = member(root, "completed");
    if (!completed.is_boolean()) return std::nullopt;
    journal.completed = completed.get<bool>();
    const std::string& purpose = text(member(root, "purpose"));
    if (purpose != "rename" && purpose != "undo") return std::nullopt;
    journal.purpose = purpose == "rename" ? JournalPurpose::rename : JournalPurpose::undo;
    const Json& entries = member(root, "entries");
    if (!entries.is_array()) return std::nullopt;
    for (const Json& object : entries) {
      JournalEntry entry;
      entry.original = text(member(object, "original"));
      entry.final = text(member(object, "final"));
      entry.staging = text(member(object, "staging"));
      entry.identity = identityFrom(member(object, "identity"));
      entry.parentIdentity = identityFrom(member(object, "parentIdentity"));
      journal.entries.push_back(std::move(entry));
    }
    return journal;
  } catch (const Malformed&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

struct Outcome {
  std::optional<RenameJournal> journal;
  std::string message;  // empty when a journal was decoded
};

Outcome decodeOutcome(std::string_view bytes) {
  try {
    return {journal::decode(bytes), ""};
  } catch (const RenameFailure& failure) {
    return {std::nullopt, failure.message()};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Outcome outcome = decodeOutcome(bytes);

  Outcome expected;
  std::optional<RenameJournal> document = documentDecode(bytes);
  if (!document) {
    expected.message = "The rename journal is damaged. Keep it for support; no files were changed.";
  } else if (document->version != 1 || document->entries.empty() || document->entries.size() > journal::kMaxEntries) {
    expected.message = "Unsupported rename journal.";
  } else {
    // The same journal in the writer's form has no unknown or repeated keys: the safety checks
    // alone decide it.
    expected = decodeOutcome(journal::encode(*document));
    if (expected.journal && *expected.journal != *document) std::abort();
  }
  if (outcome.message != expected.message || outcome.journal != expected.journal) std::abort();

  if (outcome.journal && journal::decode(journal::encode(*outcome.journal)) != *outcome.journal) std::abort();
  return 0;
}
