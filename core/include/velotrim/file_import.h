#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velotrim/types.h"
#include "velotrim/url.h"

namespace velotrim {

struct ImportResult {
  std::vector<FileRecord> files;      // the whole batch, old and new files, in display order
  std::vector<std::string> skipped;   // "name: reason" per item left out with a reason
  bool reachedLimit = false;
};

namespace FileImport {
// Takes the chosen files and the visible immediate files of chosen folders into the batch.
// Never throws; reads the file system and changes nothing.
ImportResult collect(const std::vector<Url>& items, const std::vector<FileRecord>& existing,
                     int64_t maximum);
}  // namespace FileImport

namespace FolderAuthorization {
// The folders the chosen items need, each once, in first-needed order. Throws RenameFailure.
std::vector<Url> requiredFolders(const std::vector<Url>& items);
// Both are file URLs with equal standardised paths. Nothing on disk is consulted.
bool accepts(const Url& selected, const Url& requested);
// A folder's identity, examined without following a link, with the kind and ID of its volume.
// Throws RenameFailure.
FileIdentity directoryIdentity(const Url& folder);
// Whether a folder's identity now is that of the folder granted, within one mount, by the rules
// of its kind of volume (on FAT the inode number changes when the kernel drops it from its cache).
bool sameFolder(const FileIdentity& granted, const FileIdentity& now);
}  // namespace FolderAuthorization

}  // namespace velotrim
