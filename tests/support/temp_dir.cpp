/*
 * Gives tests a real folder to work in, helpers to fill and inspect it, and a way to run code
 * without root's rights. The constructor makes the folder and resolves its path, the other members
 * build on that path, and the destructor removes the tree. A test of permission checks first opens
 * the way with allowUnprivilegedAccess and then calls runUnprivileged.
 */
#include "temp_dir.h"

#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velotrim::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/velotrim-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  char resolved[PATH_MAX];
  // The base folder may itself be a symlink; resolving it lets tests compare paths as plain
  // strings.
  if (!::realpath(pattern.c_str(), resolved)) throw std::runtime_error("realpath failed");
  path_ = resolved;
}

TempDir::~TempDir() {
  std::error_code error;
  // Restore permissions a test may have taken away, so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Done before increment() descends, so a locked folder can be opened next. Symlinks are left
    // out because chmod follows them and could change something outside the tree.
    if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, error);
}

Url TempDir::url(std::string_view relative) const {
  return relative.empty() ? Url::file(path_, true) : Url::file(path(relative));
}

Url TempDir::folderUrl(std::string_view relative) const {
  return Url::file(relative.empty() ? path_ : path(relative), true);
}

std::string TempDir::write(std::string_view relative, std::string_view content) const {
  return writeFile(path(relative), content);
}

std::string TempDir::mkdir(std::string_view relative) const {
  std::string full = path(relative);
  std::filesystem::create_directories(full);
  return full;
}

std::string writeFile(const std::string& full, std::string_view content) {
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// lstat does not follow links, so a dangling symlink exists.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

int runUnprivileged(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  // The child leaves through _exit, so it runs no destructors and cannot remove the parent's
  // temporary folders.
  if (child == 0) {
    if (::geteuid() == 0) {
      const gid_t nogroup = 65534;
      const uid_t nobody = 65534;
      // The user id goes last: without root the process could no longer change its groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0) ::_exit(120);
    }
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void allowUnprivilegedAccess(const TempDir& dir) {
  std::filesystem::path current(dir.path());
  while (!current.empty()) {
    struct stat st {};
    // Only adds bits: 0700 becomes 0711, and 0755 stays as it is.
    if (::stat(current.c_str(), &st) == 0) ::chmod(current.c_str(), (st.st_mode & 07777) | 0711);
    // The root is its own parent, so the loop would not end without this.
    if (current == current.root_path()) break;
    current = current.parent_path();
  }
  ::chmod(dir.path().c_str(), 0777);
}

}  // namespace velotrim::testing
