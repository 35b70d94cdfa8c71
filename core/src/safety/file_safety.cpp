#include "velotrim/file_safety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/filesystem.h"
#include "platform/unicode.h"
#include "safety/file_record_access.h"
#include "safety/package_extension.h"
#include "safety/volumes.h"
#include "velotrim/error.h"
#include "velotrim/filename.h"

namespace velotrim {
namespace {

// O_SEARCH of the platforms that have it: a descriptor good only for walking further.
constexpr int kSearchOnly = O_PATH | O_DIRECTORY;

constexpr std::array<std::string_view, 3> kPrivateFirstComponents{"var", "tmp", "etc"};
constexpr std::array<std::string_view, 11> kPackageExtensions{
    "app", "bundle", "framework", "photoslibrary", "photolibrary", "xcodeproj",
    "playground", "rtfd", "pages", "numbers", "key"};

// Whether a first path component is one of the root's links into "/private" (as "tmp" links to
// "private/tmp"); the link is only read, never followed. An ordinary Linux root has none.
bool isLinkIntoPrivate(const std::string& component) {
  if (std::find(kPrivateFirstComponents.begin(), kPrivateFirstComponents.end(), component) ==
      kPrivateFirstComponents.end()) {
    return false;
  }
  const std::string top = "/" + component;
  char target[64];
  const ssize_t length = ::readlink(top.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return false;
  const std::string_view pointsTo(target, static_cast<size_t>(length));
  return pointsTo == "private/" + component || pointsTo == "/private/" + component;
}

}  // namespace

namespace FileSafety {

UniqueFd directoryFD(const Url& folder) {
  if (!folder.isFileURL() || folder.path().empty() || folder.path().front() != '/') {
    throw RenameFailure("Choose a local folder.");
  }
  const std::string path = folder.standardized().path();
  std::vector<std::string_view> components;
  for (size_t start = 1; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    components.emplace_back(path.data() + start, end - start);
    start = end + 1;
  }

  const int rootFlags = components.empty() ? (O_RDONLY | O_DIRECTORY | O_CLOEXEC) : (kSearchOnly | O_CLOEXEC);
  UniqueFd current(::open("/", rootFlags));
  if (!current) throw RenameFailure("Cannot open the filesystem root.");

  std::string name;
  for (size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    const int flags = O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC | (last ? O_RDONLY : kSearchOnly);
    name.assign(components[i]);
    // A NUL byte would silently cut the component short and open another folder.
    int next = name.find('\0') == std::string::npos ? ::openat(current.get(), name.c_str(), flags) : -1;
    if (next < 0 && i == 0 && isLinkIntoPrivate(name)) {
      // Walked through the real folder "/private" instead, without following the link.
      UniqueFd privateDir(::openat(current.get(), "private", kSearchOnly | O_NOFOLLOW | O_CLOEXEC));
      if (privateDir) next = ::openat(privateDir.get(), name.c_str(), flags);
    }
    if (next < 0) {
      throw RenameFailure("Cannot safely open " + folder.lastPathComponent() +
                          ". Symbolic links and unavailable folders are not supported.");
    }
    current.reset(next);
  }
  return current;
}

FileStatus fileStat(std::string_view name, int fd) {
  const std::string nameText(name);
  // Only an entry of this very folder: a "/" would walk (and follow links) below it, a NUL
  // would name another entry.
  const bool plainName = nameText.find('/') == std::string::npos && nameText.find('\0') == std::string::npos;
  platform::StatResult result;
  if (plainName) result = platform::statAt(fd, nameText.c_str(), AT_SYMLINK_NOFOLLOW);
  if (!plainName || result.error != 0) throw RenameFailure(nameText + " is missing or no longer accessible.");
  if (!S_ISREG(result.status.mode) || result.status.linkCount != 1) {
    throw RenameFailure(nameText + " is not a regular file, or is a symbolic/hard link.");
  }
  // Linux has no hidden flag: nothing further to refuse.
  return result.status;
}

std::pair<FileIdentity, FileIdentity> record(const Url& file, bool allowStaging) {
  detail::Volumes volumes;
  return detail::record(file, allowStaging, volumes);
}

bool isInsidePackage(const Url& file) {
  Url folder = file.deletingLastPathComponent();
  while (folder.path() != "/" && folder.path() != ".") {
    if (detail::hasPackageExtension(folder)) return true;
    folder = folder.deletingLastPathComponent();
  }
  return false;
}

}  // namespace FileSafety

std::pair<FileIdentity, FileIdentity> detail::record(const Url& file, bool allowStaging, Volumes& volumes) {
  if (!file.isFileURL()) throw RenameFailure("Only local file URLs are supported.");
  const std::string name = file.lastPathComponent();
  if (!allowStaging) {
    if (std::optional<std::string> problem = Filename::problem(name)) throw RenameFailure(*problem);
  }
  UniqueFd folder = FileSafety::directoryFD(file.deletingLastPathComponent());
  FileStatus status = FileSafety::fileStat(name, folder.get());
  platform::StatResult folderStatus = platform::statFd(folder.get());
  if (folderStatus.error != 0) throw RenameFailure("Cannot inspect the folder.");
  volumes.stamp(folderStatus.status.identity, folder.get());
  volumes.stamp(status.identity, folder.get(), name);
  return {status.identity, folderStatus.status.identity};
}

const detail::Volumes::Seen* detail::Volumes::find(int32_t device) const {
  for (const Seen& seen : seen_) {
    if (seen.device == device) return &seen;
  }
  return nullptr;
}

void detail::Volumes::remember(FileIdentity& identity, uint64_t type, uint64_t id) {
  identity.fileSystemType = type;
  identity.fileSystemID = id;
  if (type != 0) seen_.push_back({identity.device, type, id});
}

void detail::Volumes::stamp(FileIdentity& identity, int fd) {
  if (const Seen* seen = find(identity.device)) {
    identity.fileSystemType = seen->type;
    identity.fileSystemID = seen->id;
    return;
  }
  platform::VolumeInfo volume = platform::volumeOf(fd);
  remember(identity, volume.type, volume.id);
}

void detail::Volumes::stamp(FileIdentity& identity, int folderFd, const std::string& name) {
  if (const Seen* seen = find(identity.device)) {
    identity.fileSystemType = seen->type;
    identity.fileSystemID = seen->id;
    return;
  }
  platform::OpenResult file = platform::openFileAt(folderFd, name, O_PATH | O_NOFOLLOW);
  platform::VolumeInfo volume = file.fd ? platform::volumeOf(file.fd.get()) : platform::VolumeInfo{};
  remember(identity, volume.type, volume.id);
}

bool detail::hasPackageExtension(const Url& item) {
  std::string extension = unicode::toLower(item.pathExtension());
  for (std::string_view package : kPackageExtensions) {
    if (extension == package) return true;
  }
  return false;
}

FileRecord::FileRecord(const Url& url) {
  Url standardized = url.standardized();
  if (FileSafety::isInsidePackage(standardized)) {
    throw RenameFailure("Files inside application or document bundles are not supported.");
  }
  auto [identity, parent] = FileSafety::record(standardized, false);
  *this = detail::FileRecordAccess::make(std::move(standardized), identity, parent);
}

bool PreviewRow::changed() const { return !canonicallyEqual(intent.source.name(), intent.filename); }

}  // namespace velotrim
