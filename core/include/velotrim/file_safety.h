#pragma once

#include <sys/types.h>

#include <string_view>
#include <utility>

#include "velotrim/types.h"
#include "velotrim/unique_fd.h"
#include "velotrim/url.h"

namespace velotrim {

// The status of one folder entry, examined without following a link.
struct FileStatus {
  FileIdentity identity;
  mode_t mode = 0;
  nlink_t linkCount = 0;
};

// Every place where the core touches the file system goes through these checks. No state; any
// thread may call them. Failures are RenameFailure; every descriptor a failing call opened is
// closed before it throws.
namespace FileSafety {
// Opens a folder by walking its path from the root, never following a symbolic link; a first
// component "tmp", "var" or "etc" that is the root's link into "/private" is walked through that
// folder instead. The caller owns the returned descriptor (close-on-exec; the last component
// opened read-only, the ones before it search-only).
UniqueFd directoryFD(const Url& folder);
// One entry of an open folder: must be a regular file with a single link. The volume fields of
// its identity are left 0: whoever holds the folder fills them (one fstatfs per volume).
FileStatus fileStat(std::string_view name, int fd);
// The identities of a file and of the folder it was found in, through one folder descriptor,
// with the kind and ID of their volumes. Unless allowStaging, the filename is checked first.
std::pair<FileIdentity, FileIdentity> record(const Url& file, bool allowStaging);
// Whether a folder above the file (the file itself and the root excluded) is a bundle.
bool isInsidePackage(const Url& file);
}  // namespace FileSafety

}  // namespace velotrim
