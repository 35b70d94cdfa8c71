#include "velotrim/file_safety.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>

#include "platform/filesystem.h"
#include "platform/unicode.h"
#include "safety/file_record_access.h"
#include "safety/package_extension.h"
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
  // component is a link into it; an ordinary Linux root inserts nothing.
  platform::StatResult privateDir = platform::statAt(AT_FDCWD, "/private", AT_SYMLINK_NOFOLLOW);
  if (privateDir.error != 0 || !S_ISDIR(privateDir.status.mode)) return false;
  std::string top = "/" + component;
  platform::StatResult link = platform::statAt(AT_FDCWD, top.c_str(), AT_SYMLINK_NOFOLLOW);
  if (link.error != 0 || !S_ISLNK(link.status.mode)) return false;
  std::string inside = "/private/" + component;
  platform::StatResult target = platform::statAt(AT_FDCWD, inside.c_str(), AT_SYMLINK_NOFOLLOW);
  return target.error == 0 && S_ISDIR(target.status.mode);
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
    UniqueFd next(::openat(current.get(), components[i].c_str(), flags));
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
  platform::StatResult result = platform::statAt(fd, nameText.c_str(), AT_SYMLINK_NOFOLLOW);
  if (result.error != 0) throw RenameFailure(nameText + " is missing or no longer accessible.");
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
    if (detail::hasPackageExtension(folder)) return true;
    folder = folder.deletingLastPathComponent();
  }
  return false;
}

}  // namespace FileSafety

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
