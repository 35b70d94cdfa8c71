#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velotrim/file_safety.h"
#include "velotrim/types.h"

// Thin POSIX helpers. Descriptors are always opened close-on-exec. Functions that throw throw
// SystemError carrying the errno they met.
namespace velotrim::platform {

// statx relative to a folder descriptor (AT_FDCWD for a path). flags: AT_SYMLINK_NOFOLLOW etc.
// Returns the status, or the errno on failure. A file system without birth times gives 0, 0.
struct StatResult {
  FileStatus status;
  uint64_t size = 0;
  int error = 0;  // 0 on success
};
StatResult statAt(int dirfd, const char* path, int flags);
// The same for an open descriptor.
StatResult statFd(int fd);

// The kind (statfs f_type) and ID (f_fsid as 64 bits) of the volume an open descriptor lies on,
// O_PATH descriptors included; 0, 0 when fstatfs fails.
struct VolumeInfo {
  uint64_t type = 0;
  uint64_t id = 0;
};
VolumeInfo volumeOf(int fd);

// Every entry of a folder, hidden ones included, "." and ".." left out. Throws SystemError.
std::vector<std::string> listDirectory(const std::string& path);
// The same for a folder already open for reading (as FileSafety::directoryFD opens the last
// component); takes the descriptor over and closes it on every path. `path` only names the
// folder in the error's description.
std::vector<std::string> listDirectory(UniqueFd folder, const std::string& path);

// Creates the folder and every missing parent with mode 0700; an existing folder is accepted.
// Each folder it creates is made durable by a sync of the folder that holds it. Throws
// SystemError.
void createDirectories(const std::string& path);

// Removes the file `name` of an open folder; `path` only names it in the error's description.
void removeFileAt(int dirfd, const std::string& name, const std::string& path);

// Whether anything, a dangling link included, exists at the path. Only ENOENT and ENOTDIR mean
// absent: any other error (an I/O error of a failing disk, a lost network volume) throws
// SystemError, so that an unreadable journal is never taken for a missing one.
bool itemExists(const std::string& path);

// write(2) until every byte is written; false on an error or a call that made no progress.
bool writeAll(int fd, const char* data, size_t size);

// open(2) with O_CLOEXEC added. On failure the descriptor is empty and error holds the errno.
struct OpenResult {
  UniqueFd fd;
  int error = 0;
};
OpenResult openFile(const std::string& path, int flags, mode_t mode = 0);
// openat(2) of a name inside an open folder, likewise.
OpenResult openFileAt(int dirfd, const std::string& name, int flags, mode_t mode = 0);

// A file just created exclusively under a temporary name inside an open folder. Whatever ends
// the work closes it and, unless it was committed under its real name, removes the temporary
// name (a removal that fails leaves a hidden leftover, nothing worse).
class TemporaryFile {
 public:
  TemporaryFile(int folder, std::string name, UniqueFd fd)
      : folder_(folder), name_(std::move(name)), fd_(std::move(fd)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  // The temporary name is gone: renamed into place.
  void committed() { committed_ = true; }

 private:
  int folder_;
  std::string name_;
  UniqueFd fd_;
  bool committed_ = false;
};

// Reads until end of file or until limit bytes have arrived, whichever is first. Throws
// SystemError ("<what> could not be read: ...") on a read error.
std::string readUpTo(int fd, size_t limit, std::string_view what);

// These return 0 or the errno of the failed call.
// renameat2 with RENAME_NOREPLACE inside one folder: never replaces an existing name.
int renameNoReplace(int dirfd, const char* from, const char* to);
// renameat(2) between two names of one open folder, replacing the destination.
int renameReplacingAt(int dirfd, const char* from, const char* to);
// Gives the file `from` of an open folder the name `to` only if `to` does not exist: renameat2
// with RENAME_NOREPLACE, or, on a file system without it (NFS, most FUSE volumes), a hard link,
// which never replaces either, and then the removal of `from` (should that removal fail, `from`
// stays behind as a leftover).
int commitNoReplaceAt(int dirfd, const char* from, const char* to);
// Whether an errno of renameat2 says the file system does not offer RENAME_NOREPLACE (NFS,
// sshfs, ntfs-3g, most FUSE volumes; ENOTSUP is EOPNOTSUPP on Linux).
bool noReplaceUnsupported(int error);
int syncFd(int fd);
// flock(LOCK_EX | LOCK_NB): never waits.
int lockExclusiveNow(int fd);
int unlock(int fd);

}  // namespace velotrim::platform
