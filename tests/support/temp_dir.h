#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "velotrim/url.h"

namespace velotrim::testing {

// A real temporary folder, removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's absolute, symlink-free path.
  const std::string& path() const { return path_; }
  std::string path(std::string_view relative) const { return path_ + "/" + std::string(relative); }
  Url url(std::string_view relative = {}) const;
  Url folderUrl(std::string_view relative = {}) const;

  // Writes a file (parent folders are created); returns its path.
  std::string write(std::string_view relative, std::string_view content = "x") const;
  // Creates a folder with its parents; returns its path.
  std::string mkdir(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes a file at an absolute path (parent folders are created); returns the path.
std::string writeFile(const std::string& path, std::string_view content);
std::string readFile(const std::string& path);
bool exists(const std::string& path);

// Runs body in a forked child that has dropped root to an unprivileged user (when the tests run
// as root, as CI does), so that permission checks bite. Returns the child's exit status, or -1
// when it did not exit normally. The body returns the exit status.
int runUnprivileged(const std::function<int()>& body);

// Makes a path reachable by the unprivileged user (o+x on every parent of the temp folder).
void allowUnprivilegedAccess(const TempDir& dir);

}  // namespace velotrim::testing
