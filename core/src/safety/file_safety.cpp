#include "velotrim/file_safety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/filesystem.h"
#include "platform/unicode.h"
#include "safety/file_record_access.h"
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

bool isLinkIntoPrivate(const std::string& component) {
  // Walk through "/private" only where the root really holds that folder and the first
  // component is a link to the folder of the same name inside it; an ordinary Linux root
  // inserts nothing. The link itself is only read, never followed.
  platform::StatResult privateDir = platform::statAt(AT_FDCWD, "/private", AT_SYMLINK_NOFOLLOW);
  if (privateDir.error != 0 || !S_ISDIR(privateDir.status.mode)) return false;
  const std::string top = "/" + component;
  char target[64];
  ssize_t length = ::readlink(top.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return false;
  const std::string_view pointsTo(target, static_cast<size_t>(length));
  if (pointsTo != "private/" + component && pointsTo != "/private/" + component) return false;
  const std::string inside = "/private/" + component;
  platform::StatResult folder = platform::statAt(AT_FDCWD, inside.c_str(), AT_SYMLINK_NOFOLLOW);
  return folder.error == 0 && S_ISDIR(folder.status.mode);
}

}  // namespace

namespace FileSafety {

UniqueFd directoryFD(const Url& folder) {
  if (!folder.isFileURL() || folder.path().empty() || folder.path().front() != '/') {
    throw RenameFailure("Choose a local folder.");
  }
  std::vector<std::string> components = folder.standardized().pathComponents();
  components.erase(components.begin());  // the root
  if (!components.empty()) {
    for (std::string_view first : kPrivateFirstComponents) {
      if (components.front() == first && isLinkIntoPrivate(components.front())) {
        components.insert(components.begin(), "private");
        break;
      }
    }
  }

  const int rootFlags = components.empty() ? (O_RDONLY | O_DIRECTORY | O_CLOEXEC) : (kSearchOnly | O_CLOEXEC);
  UniqueFd current(::open("/", rootFlags));
  if (!current) throw RenameFailure("Cannot open the filesystem root.");

  for (size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    const int flags = O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC | (last ? O_RDONLY : kSearchOnly);
    // A NUL byte would silently cut the component short and open another folder.
    UniqueFd next(components[i].find('\0') == std::string::npos
                      ? ::openat(current.get(), components[i].c_str(), flags)
                      : -1);
    if (!next) {
      throw RenameFailure("Cannot safely open " + folder.lastPathComponent() +
                          ". Symbolic links and unavailable folders are not supported.");
    }
    current = std::move(next);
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
  if (!file.isFileURL()) throw RenameFailure("Only local file URLs are supported.");
  const std::string name = file.lastPathComponent();
  if (!allowStaging) {
    if (std::optional<std::string> problem = Filename::problem(name)) throw RenameFailure(*problem);
  }
  UniqueFd folder = directoryFD(file.deletingLastPathComponent());
  FileStatus status = fileStat(name, folder.get());
  platform::StatResult folderStatus = platform::statFd(folder.get());
  if (folderStatus.error != 0) throw RenameFailure("Cannot inspect the folder.");
  return {status.identity, folderStatus.status.identity};
}

bool isInsidePackage(const Url& file) {
  Url folder = file.deletingLastPathComponent();
  while (folder.path() != "/" && folder.path() != ".") {
    if (std::string extension = folder.pathExtension(); !extension.empty()) {
      extension = unicode::toLower(extension);
      for (std::string_view package : kPackageExtensions) {
        if (extension == package) return true;
      }
    }
    // Linux marks no folder as a package: the extension table alone decides.
    folder = folder.deletingLastPathComponent();
  }
  return false;
}

}  // namespace FileSafety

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
