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

Url Url::standardized() const {
  if (!isFile_) return *this;
  const bool absolute = !path_.empty() && path_.front() == '/';
  std::vector<std::string_view> kept;
  for (size_t start = 0; start < path_.size();) {
    size_t end = path_.find('/', start);
    if (end == std::string::npos) end = path_.size();
    const std::string_view component(path_.data() + start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(component);  // a relative path keeps what it cannot resolve
      }
      continue;
    }
    kept.push_back(component);
  }
  std::string path;
  path.reserve(path_.size() + 1);
  if (absolute) path.push_back('/');
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) path.push_back('/');
    path.append(kept[i]);
  }
  if (path.empty()) path.push_back('.');
  return file(std::move(path), isDirectory_);
}

std::string Url::lastPathComponent() const {
  // Scanned from the end: this runs for every file of a preview.
  size_t end = path_.size();
  while (end > 0 && path_[end - 1] == '/') --end;
  if (end == 0) return path_.empty() ? std::string() : std::string("/");
  size_t start = path_.rfind('/', end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return path_.substr(start, end - start);
}

std::string Url::pathExtension() const { return std::string(splitExtension(lastPathComponent()).extension); }

Url Url::deletingLastPathComponent() const {
  size_t end = path_.size();
  while (end > 1 && path_[end - 1] == '/') --end;
  size_t slash = end == 0 ? std::string::npos : path_.rfind('/', end - 1);
  while (slash != std::string::npos && slash > 0 && path_[slash - 1] == '/') --slash;
  Url url = *this;
  if (slash == std::string::npos) {
    url.path_.assign(1, '.');
  } else {
    url.path_.resize(slash == 0 ? 1 : slash);
  }
  url.isDirectory_ = true;
  return url;
}

Url Url::appending(std::string_view component, bool isDirectory) const {
  std::string path = path_;
  // An empty relative path stays relative.
  if (!path.empty() && path.back() != '/') path += '/';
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
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace velotrim
