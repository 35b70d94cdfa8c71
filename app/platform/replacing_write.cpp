#include "platform/replacing_write.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/filesystem.h"
#include "platform/system_error.h"
#include "velotrim/error.h"
#include "velotrim/uuid.h"

namespace velotrim::platform {

void writeReplacing(const Url& destination, std::string_view content) {
  const std::string name = destination.lastPathComponent();
  const std::string what = "The file “" + name + "” could not be saved";
  OpenResult folder = openFile(destination.deletingLastPathComponent().path(), O_RDONLY | O_DIRECTORY);
  if (!folder.fd) throw systemError(folder.error, what);

  // A short name of our own, so that a destination name close to the length limit still leaves
  // room for it; O_EXCL with O_NOFOLLOW never opens anything that was already there. Not a
  // ".velotrim-" name: those are a batch's files under their staging names, never to be touched.
  const std::string temporary = ".report-" + Uuid::random().string() + ".tmp";
  OpenResult opened = openFileAt(folder.fd.get(), temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (!opened.fd) throw systemError(opened.error, what);
  TemporaryFile file(folder.fd.get(), temporary, std::move(opened.fd));

  const StatResult existing = statAt(folder.fd.get(), name.c_str(), AT_SYMLINK_NOFOLLOW);
  if (existing.error == 0 && S_ISREG(existing.status.mode)) {
    // Best effort: a volume without Unix permissions refuses, and the file is still saved. Only
    // the permission bits: a report must never become set-user-ID, set-group-ID or sticky.
    (void)::fchmod(file.fd(), existing.status.mode & 0777);
  }

  errno = 0;
  if (!writeAll(file.fd(), content.data(), content.size())) throw systemError(errno != 0 ? errno : EIO, what);
  if (const int error = syncFd(file.fd()); error != 0) throw systemError(error, what);
  if (const int error = renameReplacingAt(folder.fd.get(), temporary.c_str(), name.c_str()); error != 0)
    throw systemError(error, what);
  file.committed();
  // The new name lasts a power loss only once the folder is synced. Some volumes cannot sync a
  // folder at all; the file is in place by now, so that is no reason to report a failure.
  (void)syncFd(folder.fd.get());
}

}  // namespace velotrim::platform
