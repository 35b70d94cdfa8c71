#include "velotrim/file_import.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/filesystem.h"
#include "platform/system_error.h"
#include "platform/unicode.h"
#include "preview/display_order.h"
#include "safety/file_record_access.h"
#include "safety/package_extension.h"
#include "safety/same_file.h"
#include "safety/volumes.h"
#include "velotrim/error.h"
#include "velotrim/file_safety.h"

namespace velotrim {
namespace {

constexpr int64_t kBatchLimit = 5'000;
// Reasons of the per-file checks stop being recorded once the list holds this many lines.
constexpr size_t kReasonCap = 50;

const char* const kSkippedKind = "Hidden files, links, and bundles are skipped.";
const char* const kInsideBundle = "Files inside application or document bundles are not supported.";

bool isHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

std::string quoted(const std::string& name) { return "\xE2\x80\x9C" + name + "\xE2\x80\x9D"; }

// What the first pass needs to know about a chosen item, read without following a link.
struct ItemKind {
  bool directory = false;
  bool link = false;
  bool hidden = false;
  bool package = false;
};

// Throws SystemError when the item cannot be examined.
ItemKind examine(const Url& item) {
  const std::string name = item.lastPathComponent();
  if (!item.isFileURL()) {
    throw platform::systemError(EPROTONOSUPPORT, "The item " + quoted(name) + " could not be examined");
  }
  // The standardised path has no trailing slash, which would make lstat follow a final link.
  const Url standardized = item.standardized();
  platform::StatResult status = platform::statAt(AT_FDCWD, standardized.path().c_str(), AT_SYMLINK_NOFOLLOW);
  if (status.error != 0) {
    throw platform::systemError(status.error, "The item " + quoted(name) + " could not be examined");
  }
  ItemKind kind;
  kind.directory = S_ISDIR(status.status.mode);
  kind.link = S_ISLNK(status.status.mode);
  kind.hidden = isHiddenName(standardized.lastPathComponent());
  kind.package = kind.directory && detail::hasPackageExtension(standardized);
  return kind;
}

// A file to check in the second pass, with its name as it was collected.
struct Candidate {
  Url url;
  std::string name;
  std::string sortKey;  // natural sort key of name
};

// Appends the folder's visible immediate entries to the candidates, or returns the reason why
// the folder gives none.
std::optional<std::string> appendChildren(const Url& folder, std::vector<Candidate>& candidates) {
  try {
    FileSafety::directoryFD(folder);  // proves the folder opens without a link; closed at once
  } catch (const Error& failure) {
    return failure.localizedDescription();
  }
  const Url standardized = folder.standardized();
  std::vector<std::string> names;
  try {
    names = platform::listDirectory(standardized.path());
  } catch (const Error& failure) {
    return failure.localizedDescription();
  }
  for (std::string& name : names) {
    if (!isHiddenName(name)) candidates.push_back({standardized.appending(name), std::move(name), {}});
  }
  return std::nullopt;
}

// Stable natural order of the candidates' names, one collation key per name.
void sortByName(std::vector<Candidate>& candidates) {
  for (Candidate& candidate : candidates) candidate.sortKey = unicode::naturalSortKey(candidate.name);
  std::vector<size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&candidates](size_t a, size_t b) {
    return candidates[a].sortKey < candidates[b].sortKey;
  });
  std::vector<Candidate> sorted;
  sorted.reserve(candidates.size());
  for (size_t index : order) sorted.push_back(std::move(candidates[index]));
  candidates = std::move(sorted);
}

}  // namespace

namespace FileImport {

ImportResult collect(const std::vector<Url>& items, const std::vector<FileRecord>& existing, int64_t maximum) {
  const size_t limit = static_cast<size_t>(std::clamp<int64_t>(maximum, 0, kBatchLimit));
  ImportResult result;
  result.files = existing;
  std::unordered_set<detail::BatchKey, detail::BatchKeyHash> known;
  known.reserve(existing.size() + limit);
  for (const FileRecord& record : existing) known.insert(detail::batchKey(record.url(), record.identity()));

  std::vector<Candidate> candidates;
  for (const Url& item : items) {
    const std::string name = item.lastPathComponent();
    ItemKind kind;
    try {
      kind = examine(item);
    } catch (const Error& failure) {
      result.skipped.push_back(name + ": " + failure.localizedDescription());
      continue;
    }
    if (kind.link || kind.hidden || kind.package) {
      result.skipped.push_back(name + ": " + kSkippedKind);
    } else if (kind.directory) {
      if (std::optional<std::string> reason = appendChildren(item, candidates)) {
        result.skipped.push_back(name + ": " + *reason);
      }
    } else {
      candidates.push_back({item, name, {}});
    }
  }

  sortByName(candidates);

  // The display order needs each file's sort key; a new file's is usually its candidate's.
  std::vector<std::string> fileKeys;
  fileKeys.reserve(existing.size() + candidates.size());
  for (const FileRecord& record : existing) fileKeys.push_back(unicode::naturalSortKey(record.name()));

  // The bundle test depends only on the folder's path; most candidates share a few folders.
  std::unordered_map<std::string, bool> insidePackage;
  detail::Volumes volumes;
  for (Candidate& candidate : candidates) {
    Url url = candidate.url.standardized();
    std::pair<FileIdentity, FileIdentity> identities;
    try {
      auto [cached, added] = insidePackage.try_emplace(url.deletingLastPathComponent().path(), false);
      if (added) cached->second = FileSafety::isInsidePackage(url);
      if (cached->second) throw RenameFailure(kInsideBundle);
      identities = detail::record(url, false, volumes);
    } catch (const Error& failure) {
      if (result.skipped.size() < kReasonCap) {
        result.skipped.push_back(candidate.name + ": " + failure.localizedDescription());
      }
      continue;
    }
    detail::BatchKey key = detail::batchKey(url, identities.first);
    if (known.contains(key)) continue;
    if (result.files.size() >= limit) {
      result.reachedLimit = true;
      break;
    }
    known.insert(std::move(key));
    std::string name = url.lastPathComponent();
    fileKeys.push_back(name == candidate.name ? std::move(candidate.sortKey) : unicode::naturalSortKey(name));
    result.files.push_back(detail::FileRecordAccess::make(std::move(url), identities.first, identities.second));
  }

  result.files = detail::sortedByNameKeys(std::move(result.files), std::move(fileKeys));
  return result;
}

}  // namespace FileImport
}  // namespace velotrim
