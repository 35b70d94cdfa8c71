#pragma once

#include <cstddef>
#include <string>

#include "velotrim/types.h"
#include "velotrim/url.h"

namespace velotrim::detail {

// How far apart the two sightings of a file may be. Within one mount: the preview, every move of
// a batch, the folder listing and the folder grants. Across mounts: recovery and undo, which must
// find a batch again after its volume was attached again (another device number on Linux).
enum class Scope { thisMount, acrossMounts };

// Whether `found` is the file whose identity was recorded as `recorded`; `sameFolder` the same
// for the folder that holds it. Both are examined by a walk from "/" that follows no link, so the
// path always matches; these decide what else must. The rules of every kind of volume are in
// same_file.cpp, with the reasons. A recorded volume kind of 0 (a journal written before the
// kind was kept) gets the rules of an ordinary volume: device (within one mount), inode and birth
// time.
bool sameFile(const FileIdentity& recorded, const FileIdentity& found, Scope scope);
bool sameFolder(const FileIdentity& recorded, const FileIdentity& found, Scope scope);

// What tells two files (or two folders) of one batch apart: their identity where the inode
// identifies a file, their path on FAT and exFAT, where the inode number does not last and the
// birth time is shared by files written together. Used wherever "the same file twice" or
// "already in the batch" is decided, and for the folder of a destination.
struct BatchKey {
  FileIdentity identity;  // left empty where the path decides
  std::string path;       // empty where the identity decides

  friend bool operator==(const BatchKey&, const BatchKey&) = default;
};
struct BatchKeyHash {
  std::size_t operator()(const BatchKey& key) const noexcept {
    std::size_t h = std::hash<FileIdentity>{}(key.identity);
    return h ^ (std::hash<std::string>{}(key.path) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
// `url` is standardised, as every record's is.
BatchKey batchKey(const Url& url, const FileIdentity& identity);
// The key of the folder that holds the file `url`, whose identity is `folder`.
BatchKey folderBatchKey(const Url& url, const FileIdentity& folder);

}  // namespace velotrim::detail
