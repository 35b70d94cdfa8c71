#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velotrim {

// A URL as the core sees it: a file URL (an absolute or relative path plus a directory flag) or
// some other URL handed in from outside, which every check refuses. Plain value; no disk access.
class Url {
 public:
  Url() = default;
  static Url file(std::string path, bool isDirectory = false);
  static Url other(std::string text);

  bool isFileURL() const { return isFile_; }
  // The path of a file URL; the whole text of another URL.
  const std::string& path() const { return path_; }
  bool isDirectory() const { return isDirectory_; }

  // "." and ".." components removed lexically, repeated and trailing slashes dropped.
  Url standardized() const;
  // "/" first for an absolute path, then every non-empty component.
  std::vector<std::string> pathComponents() const;
  std::string lastPathComponent() const;
  // The text after the last period of the last component; empty when there is no period,
  // when the only period leads, or when the period is the last character.
  std::string pathExtension() const;
  Url deletingLastPathComponent() const;
  Url appending(std::string_view component, bool isDirectory = false) const;

  friend bool operator==(const Url&, const Url&) = default;

 private:
  std::string path_;
  bool isFile_ = false;
  bool isDirectory_ = false;
};

// The extension rule of filenames, shared by the naming rules and the spreadsheet matcher.
struct NameParts {
  std::string_view stem;
  std::string_view extension;  // without its period; empty when there is none
};
NameParts splitExtension(std::string_view name);

}  // namespace velotrim
