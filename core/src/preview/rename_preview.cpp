#include "velotrim/rename_preview.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "platform/filesystem.h"
#include "platform/unicode.h"
#include "preview/display_order.h"
#include "preview/preview_rows.h"
#include "safety/file_record_access.h"
#include "safety/same_file.h"
#include "safety/volumes.h"
#include "velotrim/error.h"
#include "velotrim/file_safety.h"
#include "velotrim/filename.h"

namespace velotrim {
namespace {

// Where a proposed name lands: the folder (its batch key) and the name's collision key.
struct DestinationKey {
  detail::BatchKey parent;
  std::string name;
  friend bool operator==(const DestinationKey&, const DestinationKey&) = default;
};

struct DestinationKeyHash {
  std::size_t operator()(const DestinationKey& key) const noexcept {
    std::size_t h = detail::BatchKeyHash{}(key.parent);
    return h ^ (std::hash<std::string>{}(key.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

// How many intents land on one destination, and how many of those change their name.
struct Landing {
  int count = 0;
  int changed = 0;
};

std::string nameKey(const std::string& name, detail::NameMatching matching) {
  return matching == detail::NameMatching::exact ? name : Filename::collisionKey(name);
}

// The name keys of one folder's entries outside the batch, or the listing's failure.
using FolderKeys = std::optional<std::unordered_set<std::string>>;

// The folder is reached by the same link-free walk as the file checks, and listed only while it
// is still the folder in which the row's file was just confirmed; anything else counts as a
// listing that failed.
FolderKeys listFolderKeys(const Url& folder, const FileIdentity& confirmed,
                          const std::unordered_set<std::string_view>& batchPaths, detail::NameMatching matching,
                          detail::Volumes& volumes) {
  std::vector<std::string> names;
  try {
    UniqueFd fd = FileSafety::directoryFD(folder);
    platform::StatResult status = platform::statFd(fd.get());
    if (status.error != 0) return std::nullopt;
    volumes.stamp(status.status.identity, fd.get());
    if (!detail::sameFolder(confirmed, status.status.identity, detail::Scope::thisMount)) return std::nullopt;
    names = platform::listDirectory(std::move(fd), folder.path());
  } catch (const Error&) {
    return std::nullopt;
  }
  std::string path = folder.path();
  if (path.empty() || path.back() != '/') path += '/';
  const size_t prefixLength = path.size();
  std::unordered_set<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) {
    path.resize(prefixLength);
    path += name;
    if (batchPaths.contains(path)) continue;
    keys.insert(nameKey(name, matching));
  }
  return keys;
}

}  // namespace

namespace detail {

std::vector<PreviewRow> previewRows(const std::vector<RenameIntent>& intents, bool checkWindows,
                                    NameMatching matching) {
  // The paths are views into `intents`, which outlive the call.
  std::unordered_set<std::string_view> batchPaths;
  std::unordered_map<DestinationKey, Landing, DestinationKeyHash> destinations;
  std::unordered_map<BatchKey, int, BatchKeyHash> identities;
  // Per intent, its entries of the two counts (nodes of an unordered_map never move).
  std::vector<std::pair<const DestinationKey, Landing>*> destinationOf;
  std::vector<bool> changed;
  std::vector<const int*> identityCountOf;
  batchPaths.reserve(intents.size());
  destinations.reserve(intents.size());
  identities.reserve(intents.size());
  destinationOf.reserve(intents.size());
  identityCountOf.reserve(intents.size());
  changed.reserve(intents.size());

  for (const RenameIntent& intent : intents) {
    batchPaths.insert(intent.source.url().path());
    const Url& source = intent.source.url();
    auto destination = destinations.try_emplace(
        DestinationKey{folderBatchKey(source, FileRecordAccess::parentIdentity(intent.source)),
                       nameKey(intent.filename, matching)});
    const bool changes = !canonicallyEqual(intent.source.name(), intent.filename);
    ++destination.first->second.count;
    destination.first->second.changed += changes;
    destinationOf.push_back(&*destination.first);
    changed.push_back(changes);
    int& identityCount = identities[batchKey(source, intent.source.identity())];
    ++identityCount;
    identityCountOf.push_back(&identityCount);
  }

  std::unordered_map<std::string, FolderKeys> listings;
  Volumes volumes;
  std::vector<PreviewRow> result;
  result.reserve(intents.size());
  for (size_t i = 0; i < intents.size(); ++i) {
    const RenameIntent& intent = intents[i];
    const std::string& proposedKey = destinationOf[i]->first.name;
    auto problem = [&]() -> std::optional<std::string> {
      if (*identityCountOf[i] > 1) return "The same file was included more than once.";
      if (auto filenameProblem = Filename::problem(intent.filename)) return filenameProblem;

      FileIdentity folderIdentity;
      try {
        auto [identity, parent] = record(intent.source.url(), false, volumes);
        if (!sameFile(intent.source.identity(), identity, Scope::thisMount) ||
            !sameFolder(FileRecordAccess::parentIdentity(intent.source), parent, Scope::thisMount)) {
          return "This file changed or moved. Remove it and add it again.";
        }
        folderIdentity = FileRecordAccess::parentIdentity(intent.source);
      } catch (const Error& error) {
        return error.localizedDescription();
      }

      if (checkWindows) {
        if (auto windowsProblem = WindowsFilename::problem(intent.filename)) return windowsProblem;
      }
      // The folder identity was just confirmed equal to the one counted for this intent. Files
      // that keep their names already stand side by side: only a file that takes a new name can
      // make two names collide, and then every file landing there hears of it.
      const Landing& landing = destinationOf[i]->second;
      if (landing.count > 1 && landing.changed > 0) {
        return "Two files would have the same name (ignoring case and Unicode form).";
      }

      Url folder = intent.source.url().deletingLastPathComponent();
      auto cached = listings.find(folder.path());
      if (cached == listings.end()) {
        cached = listings.emplace(folder.path(), listFolderKeys(folder, folderIdentity, batchPaths, matching, volumes))
                     .first;
      }
      if (!cached->second) return "Cannot read this folder. Check its permissions.";
      // A file that keeps its name takes nothing from its neighbours, whatever their spelling.
      if (changed[i] && cached->second->contains(proposedKey)) return "A file or folder with this name already exists.";
      return std::nullopt;
    }();
    result.push_back(PreviewRow{intent, std::move(problem)});
  }
  return result;
}

}  // namespace detail

namespace RenamePreview {

std::vector<PreviewRow> rows(const std::vector<RenameIntent>& intents, bool checkWindows) {
  return detail::previewRows(intents, checkWindows, detail::NameMatching::collisionKey);
}

std::vector<FileRecord> sorted(std::vector<FileRecord> records) {
  // One collation key per name, not a collator call per comparison.
  std::vector<std::string> nameKeys;
  nameKeys.reserve(records.size());
  for (const FileRecord& record : records) nameKeys.push_back(unicode::naturalSortKey(record.name()));
  return detail::sortedByNameKeys(std::move(records), std::move(nameKeys));
}

}  // namespace RenamePreview
}  // namespace velotrim

namespace velotrim::detail {

std::vector<FileRecord> sortedByNameKeys(std::vector<FileRecord> records, std::vector<std::string> nameKeys) {
  std::vector<std::string> paths;
  paths.reserve(records.size());
  for (const FileRecord& record : records) paths.push_back(unicode::nfc(record.url().path()));
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&nameKeys, &paths](size_t a, size_t b) {
    if (nameKeys[a] != nameKeys[b]) return nameKeys[a] < nameKeys[b];
    return paths[a] < paths[b];
  });
  std::vector<FileRecord> result;
  result.reserve(records.size());
  for (size_t index : order) result.push_back(std::move(records[index]));
  return result;
}

}  // namespace velotrim::detail
