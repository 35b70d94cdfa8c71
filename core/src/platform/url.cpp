/*
 * Holds a location as one string with two flags, and works on it purely as text. Nothing here asks
 * the disk, so links are not followed and a path need not exist. The editing methods are const:
 * they build a changed copy and leave the original as it was. Text stored through other keeps its
 * form in standardized, which rewrites only values marked as files.
 */
#include "velotrim/url.h"

namespace velotrim {

Url Url::file(std::string path, bool isDirectory) {
  Url url;
  url.path_ = std::move(path);
  url.isFile_ = true;
  url.isDirectory_ = isDirectory;
  return url;
}

Url Url::other(std::string text) {
  Url url;
  url.path_ = std::move(text);
  return url;
}

// A leading slash becomes a component of its own, and empty stretches between slashes are dropped:
// "/a//b/" gives "/", "a", "b".
std::vector<std::string> Url::pathComponents() const {
  std::vector<std::string> components;
  if (!path_.empty() && path_.front() == '/') components.emplace_back("/");
  size_t start = 0;
  while (start < path_.size()) {
    size_t end = path_.find('/', start);
    if (end == std::string::npos) end = path_.size();
    if (end > start) components.emplace_back(path_.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

namespace {

// An absolute path without empty, "." or ".." components and without a trailing slash is its own
// standard form; most paths that reach the core are, so they skip the rebuild.
bool isStandardAbsolute(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.size() == 1) return true;
  if (path.back() == '/') return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// Resolves "." and ".." by text alone, so "/a/./b/../c" becomes "/a/c" even if b is a link to
// somewhere else.
Url Url::standardized() const {
  if (!isFile_ || isStandardAbsolute(path_)) return *this;
  const bool absolute = !path_.empty() && path_.front() == '/';
  std::vector<std::string> kept;
  for (std::string& component : pathComponents()) {
    if (component == "/" || component == ".") continue;
    if (component == "..") {
      // A ".." already kept must not be popped, or "../../a" would lose both steps up and become
      // "a". At the root of an absolute path there is nothing to pop, so "/../a" becomes "/a".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(component);  // a relative path keeps what it cannot resolve
      }
      continue;
    }
    kept.push_back(std::move(component));
  }
  std::string path = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) path += '/';
    path += kept[i];
  }
  // Only a relative path can end up empty here, as "a/.." does; "." names that same folder.
  if (path.empty()) path.assign(1, '.');
  return file(std::move(path), isDirectory_);
}

// Trailing slashes are skipped first, so "/a/b//" gives "b". A path of slashes alone gives "/",
// and an empty one stays empty.
std::string Url::lastPathComponent() const {
  size_t end = path_.find_last_not_of('/');
  if (end == std::string::npos) return path_.empty() ? std::string() : std::string("/");
  size_t slash = path_.rfind('/', end);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path_.substr(start, end + 1 - start);
}

// The extension is a view into the temporary name, so it has to be copied before this statement
// ends.
std::string Url::pathExtension() const { return std::string(splitExtension(lastPathComponent()).extension); }

// "/a/b/" gives "/a", "/a" gives "/", and a bare "a" gives ".". The root is its own parent, so a
// loop that climbs must stop there itself.
Url Url::deletingLastPathComponent() const {
  std::string path = path_;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    path.assign(1, '.');
  } else if (slash == 0) {
    path.assign(1, '/');
  } else {
    path.resize(slash);
  }
  Url url = *this;
  url.path_ = std::move(path);
  url.isDirectory_ = true;
  return url;
}

Url Url::appending(std::string_view component, bool isDirectory) const {
  std::string path = path_;
  // An empty relative path stays relative.
  if (!path.empty() && path.back() != '/') path += '/';
  // The component is joined as it stands: one with a leading slash does not replace the path, and
  // ".." stays until standardized is called.
  path += component;
  Url url = *this;
  url.path_ = std::move(path);
  url.isDirectory_ = isDirectory;
  return url;
}

NameParts splitExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  // No period, a leading period only, or a final period: no extension, the name is its stem.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
  // Only the last period splits: "a.tar.gz" gives "a.tar" and "gz". Both parts are views into name
  // and live no longer than its text.
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace velotrim
