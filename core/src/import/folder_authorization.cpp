#include <fcntl.h>
#include <sys/stat.h>

#include <unordered_set>

#include "platform/filesystem.h"
#include "platform/unicode.h"
#include "safety/same_file.h"
#include "safety/volumes.h"
#include "velotrim/error.h"
#include "velotrim/file_import.h"

namespace velotrim::FolderAuthorization {
namespace {

// The item's status without following a link. The standardised path is used because a trailing
// slash would make the system follow a final link.
platform::StatResult linkStatus(const Url& item) {
  return platform::statAt(AT_FDCWD, item.standardized().path().c_str(), AT_SYMLINK_NOFOLLOW);
}

}  // namespace

std::vector<Url> requiredFolders(const std::vector<Url>& items) {
  std::vector<Url> folders;
  std::unordered_set<std::string> seen;  // NFC paths: equal exactly when canonically equivalent
  for (const Url& item : items) {
    if (!item.isFileURL()) continue;
    platform::StatResult status = linkStatus(item);
    if (status.error != 0) {
      throw RenameFailure(item.lastPathComponent() + " is missing or unavailable. No files were added.");
    }
    Url folder;
    if (S_ISDIR(status.status.mode)) {
      folder = Url::file(item.path(), true).standardized();
    } else if (S_ISREG(status.status.mode)) {
      folder = item.standardized().deletingLastPathComponent();
    } else {
      continue;  // links and special files need no folder
    }
    if (seen.insert(unicode::nfc(folder.path())).second) folders.push_back(std::move(folder));
  }
  return folders;
}

bool accepts(const Url& selected, const Url& requested) {
  return selected.isFileURL() && requested.isFileURL() &&
         canonicallyEqual(selected.standardized().path(), requested.standardized().path());
}

FileIdentity directoryIdentity(const Url& folder) {
  if (folder.isFileURL()) {
    // Opened without following a link (a link is opened as itself and then refused), so that
    // the status and the volume are those of one and the same item.
    platform::OpenResult item = platform::openFile(folder.standardized().path(), O_PATH | O_NOFOLLOW);
    platform::StatResult status = item.fd ? platform::statFd(item.fd.get()) : platform::StatResult{{}, 0, item.error};
    if (status.error == 0 && S_ISDIR(status.status.mode)) {
      detail::Volumes volumes;
      volumes.stamp(status.status.identity, item.fd.get());
      return status.status.identity;
    }
  }
  throw RenameFailure("The containing folder is missing or is a symbolic link.");
}

bool sameFolder(const FileIdentity& granted, const FileIdentity& now) {
  return detail::sameFolder(granted, now, detail::Scope::thisMount);
}

}  // namespace velotrim::FolderAuthorization
