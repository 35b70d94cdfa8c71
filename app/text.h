#pragma once

#include <QString>

#include <string_view>

namespace velotrim {

// The core's UTF-8 text (names, paths, messages) as a QString.
inline QString qs(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace velotrim
