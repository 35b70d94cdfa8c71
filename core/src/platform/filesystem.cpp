#include "platform/filesystem.h"

#include <dirent.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/system_error.h"
#include "velotrim/url.h"

namespace velotrim::platform {
namespace {

StatResult fromStatx(const struct statx& sx) {
  StatResult result;
  FileIdentity& id = result.status.identity;
  id.device = static_cast<int32_t>(::makedev(sx.stx_dev_major, sx.stx_dev_minor));
  id.inode = sx.stx_ino;
  // The kernel sets this bit only if the file system supplied a birth time; without it the
  // identity keeps its initial birth values.
  if (sx.stx_mask & STATX_BTIME) {
    id.birthSeconds = sx.stx_btime.tv_sec;
    id.birthNanos = sx.stx_btime.tv_nsec;
  }
  result.status.mode = sx.stx_mode;
  result.status.linkCount = sx.stx_nlink;
  result.size = sx.stx_size;
  return result;
}

std::string quotedName(const std::string& path) {
  return "\xE2\x80\x9C" + Url::file(path).lastPathComponent() + "\xE2\x80\x9D";
}

// A new folder's name survives a power loss only once the folder that holds it is synced.
void syncParentOf(const std::string& folder) {
  const std::string parent = Url::file(folder).deletingLastPathComponent().path();
  UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Yields the errno of the failed open, the errno of the failed fsync, or 0.
  int error = fd ? (::fsync(fd.get()) == 0 ? 0 : errno) : errno;
  if (error != 0) throw systemError(error, "The folder " + quotedName(parent) + " could not be saved to disk");
}

}  // namespace

StatResult statAt(int dirfd, const char* path, int flags) {
  struct statx sx {};
  const unsigned mask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BTIME;
  if (::statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, mask, &sx) != 0) {
    StatResult failed;
    failed.error = errno;
    return failed;
  }
  return fromStatx(sx);
}

// With AT_EMPTY_PATH and an empty path, statx examines the descriptor itself.
StatResult statFd(int fd) { return statAt(fd, "", AT_EMPTY_PATH); }

VolumeInfo volumeOf(int fd) {
  struct statfs st {};
  if (::fstatfs(fd, &st) != 0) return {};
  // Every magic number is 32 bits; f_type is a signed word, so keep its low 32 bits as they are.
  const auto type = static_cast<uint64_t>(static_cast<uint32_t>(st.f_type));
  int words[2];
  static_assert(sizeof words == sizeof st.f_fsid);
  std::memcpy(words, &st.f_fsid, sizeof words);
  const uint64_t id = static_cast<uint64_t>(static_cast<uint32_t>(words[0])) |
                      (static_cast<uint64_t>(static_cast<uint32_t>(words[1])) << 32);
  return {type, id};
}

std::vector<std::string> listDirectory(const std::string& path) {
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    int error = errno;
    throw systemError(error, "The folder " + quotedName(path) + " could not be listed");
  }
  return listDirectory(std::move(folder), path);
}

std::vector<std::string> listDirectory(UniqueFd folder, const std::string& path) {
  // fdopendir takes over the descriptor only when it succeeds. On failure `folder` still owns and
  // closes it; on success ownership must be released below, or it would be closed twice.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(folder.get()), ::closedir);
  if (!dir) {
    int error = errno;
    throw systemError(error, "The folder " + quotedName(path) + " could not be listed");
  }
  folder.release();  // closedir closes it from here on
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    // Clearing it before each call tells the two apart.
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (int error = errno; error != 0) {
        throw systemError(error, "The folder " + quotedName(path) + " could not be listed");
      }
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

void createDirectories(const std::string& path) {
  std::string current;
  for (const std::string& component : Url::file(path).standardized().pathComponents()) {
    if (component == "/") {
      current.assign(1, '/');
      continue;
    }
    if (!current.empty() && current.back() != '/') current += '/';
    current += component;
    // Creating first and examining only after a failure leaves no gap: a folder that another
    // process makes at the same moment gives EEXIST and is accepted. For "/a/b" the calls are
    // "/a", then "/a/b".
    if (::mkdir(current.c_str(), 0700) == 0) {
      syncParentOf(current);
      continue;
    }
    int error = errno;
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder. Anything else in the way, such
    // as a file or a dangling link, is reported as ENOTDIR.
    if (error == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (error == EEXIST) error = ENOTDIR;
    throw systemError(error, "The folder " + quotedName(current) + " could not be created");
  }
}

void removeFileAt(int dirfd, const std::string& name, const std::string& path) {
  if (::unlinkat(dirfd, name.c_str(), 0) != 0) {
    int error = errno;
    throw systemError(error, "The file " + quotedName(path) + " could not be removed");
  }
}

bool itemExists(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return false;
  throw systemError(error, "The file " + quotedName(path) + " could not be examined");
}

// A write may take only part of the data: if 4 of 10 bytes go out, the loop continues with the
// remaining 6. An interrupted call is repeated, and a size of 0 succeeds without a call.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 1) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

OpenResult openFile(const std::string& path, int flags, mode_t mode) {
  OpenResult result;
  result.fd.reset(::open(path.c_str(), flags | O_CLOEXEC, mode));
  if (!result.fd) result.error = errno;
  return result;
}

OpenResult openFileAt(int dirfd, const std::string& name, int flags, mode_t mode) {
  OpenResult result;
  result.fd.reset(::openat(dirfd, name.c_str(), flags | O_CLOEXEC, mode));
  if (!result.fd) result.error = errno;
  return result;
}

// The folder descriptor is borrowed, not owned, so it must stay open until this destructor has
// run.
TemporaryFile::~TemporaryFile() {
  fd_.reset();
  if (!committed_) ::unlinkat(folder_, name_.c_str(), 0);
}

// A result of exactly `limit` bytes does not tell whether the file goes on. Reads start at 64 KiB
// and double up to 16 MiB; with a limit of 100000, the first asks for 65536 bytes and, if that is
// filled, the next for 34464.
std::string readUpTo(int fd, size_t limit, std::string_view what) {
  std::string data;
  size_t chunk = 1 << 16;
  while (data.size() < limit) {
    size_t want = std::min(chunk, limit - data.size());
    size_t used = data.size();
    data.resize(used + want);
    ssize_t got = ::read(fd, data.data() + used, want);
    if (got < 0) {
      if (errno == EINTR) {
        data.resize(used);
        continue;
      }
      int error = errno;
      throw systemError(error, std::string(what) + " could not be read");
    }
    // Cuts off the part of the buffer that a short read left unfilled; at end of file this removes
    // the whole extension.
    data.resize(used + static_cast<size_t>(got));
    if (got == 0) break;
    if (chunk < (size_t{1} << 24)) chunk *= 2;
  }
  return data;
}

int renameNoReplace(int dirfd, const char* from, const char* to) {
  return ::renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// The replacement is atomic: another process opening `to` finds the old file or the new one.
int renameReplacingAt(int dirfd, const char* from, const char* to) {
  return ::renameat(dirfd, from, dirfd, to) == 0 ? 0 : errno;
}

bool noReplaceUnsupported(int error) { return error == EINVAL || error == ENOTSUP || error == ENOSYS; }

int commitNoReplaceAt(int dirfd, const char* from, const char* to) {
  int error = renameNoReplace(dirfd, from, to);
  // Only an errno meaning "not supported" leads to the fallback. Others, such as EEXIST for a name
  // already taken, go back to the caller.
  if (!noReplaceUnsupported(error)) return error;
  if (::linkat(dirfd, from, dirfd, to, 0) != 0) return errno;
  ::unlinkat(dirfd, from, 0);
  return 0;
}

int syncFd(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

// A lock held through another open of the file gives EWOULDBLOCK at once. The lock belongs to the
// open file description, so closing its last descriptor also releases it.
int lockExclusiveNow(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

int unlock(int fd) { return ::flock(fd, LOCK_UN) == 0 ? 0 : errno; }

}  // namespace velotrim::platform
