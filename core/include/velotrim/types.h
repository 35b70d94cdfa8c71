#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "velotrim/url.h"

namespace velotrim {

// Identifies a file or folder independently of its name: device, inode and birth time, as the
// file system reports them without following a link, and the kind and ID of the volume it lies
// on (statfs f_type and f_fsid; 0 where unknown, as in a journal written before they were kept).
// Which of these last on a volume depends on its kind; the core compares them accordingly.
struct FileIdentity {
  int32_t device = 0;
  uint64_t inode = 0;
  int64_t birthSeconds = 0;
  int64_t birthNanos = 0;
  uint64_t fileSystemType = 0;
  uint64_t fileSystemID = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

namespace detail {
struct FileRecordAccess;
}

// One file of a batch: its standardised URL with its own identity and that of the folder through
// which it was examined. Only the core's safety checks make one.
class FileRecord {
 public:
  // Examines the file on disk (no link followed, no bundle, no hidden or hard-linked file).
  // Throws RenameFailure.
  explicit FileRecord(const Url& url);

  const Url& url() const { return url_; }
  const FileIdentity& identity() const { return identity_; }
  std::string id() const { return url_.path(); }
  std::string name() const { return url_.lastPathComponent(); }

 private:
  friend struct detail::FileRecordAccess;
  FileRecord(Url url, FileIdentity identity, FileIdentity parentIdentity)
      : url_(std::move(url)), identity_(identity), parentIdentity_(parentIdentity) {}

  Url url_;
  FileIdentity identity_;
  FileIdentity parentIdentity_;
};

// What should happen to one file: the filename it should have afterwards, in the same folder.
struct RenameIntent {
  FileRecord source;
  std::string filename;

  Url destination() const { return source.url().deletingLastPathComponent().appending(filename); }
};

// The preview's verdict on one intent: the first blocking problem, or none.
struct PreviewRow {
  RenameIntent intent;
  std::optional<std::string> problem;

  std::string id() const { return intent.source.id(); }
  // The proposed name differs from the current one; canonically equivalent forms are equal,
  // a change of letter case is a change. Ignores the problem.
  bool changed() const;
};

// String equality of the whole system: canonically equivalent Unicode sequences are equal.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace velotrim

template <>
struct std::hash<velotrim::FileIdentity> {
  std::size_t operator()(const velotrim::FileIdentity& id) const noexcept {
    std::size_t h = std::hash<int32_t>{}(id.device);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<uint64_t>{}(id.inode));
    mix(std::hash<int64_t>{}(id.birthSeconds));
    mix(std::hash<int64_t>{}(id.birthNanos));
    mix(std::hash<uint64_t>{}(id.fileSystemType));
    mix(std::hash<uint64_t>{}(id.fileSystemID));
    return h;
  }
};
