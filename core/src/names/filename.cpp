#include "velotrim/filename.h"

#include <array>

#include "platform/unicode.h"

namespace velotrim {

namespace Filename {

std::optional<std::string> problem(std::string_view name) {
  if (name.empty()) return "The filename is empty.";
  if (name.front() == '.') return "Hidden filenames and dot names are not supported.";
  bool ascii = true;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      ascii = false;
      break;
    }
    // The control characters of ASCII; it has no format characters.
    if (byte == '/' || byte == ':' || byte < 0x20 || byte == 0x7F) {
      return "Remove slashes, colons, or control characters.";
    }
  }
  if (!ascii) {
    // Linux allows names that are not UTF-8; they are refused here rather than decoded lossily.
    if (!unicode::isValidUtf8(name)) return "Remove slashes, colons, or control characters.";
    for (char32_t c : unicode::scalars(name)) {
      if (c == U'/' || c == U':' || unicode::isControlOrFormat(c)) {
        return "Remove slashes, colons, or control characters.";
      }
    }
  }
  if (name.size() > 255) return "The filename exceeds 255 UTF-8 bytes.";
  return std::nullopt;
}

std::string collisionKey(std::string_view name) {
  // Every name of a listing passes here. ASCII is its own normal form, and folds by lower-casing.
  std::string key(name);
  for (char& c : key) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      // A name on disk that is not UTF-8 is a file of its own, distinct from every valid name
      // (which is all a proposed name can be): its bytes are its key.
      if (!unicode::isValidUtf8(name)) return std::string(name);
      return unicode::nfc(unicode::foldCase(unicode::nfc(name)));
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace Filename

namespace WindowsFilename {
namespace {

bool isReservedDeviceName(std::string_view base) {
  static constexpr std::array<std::string_view, 6> plain{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  static constexpr std::array<std::string_view, 12> suffixes{
      "1", "2", "3", "4", "5", "6", "7", "8", "9", "\u00B9", "\u00B2", "\u00B3"};
  for (std::string_view name : plain) {
    if (base == name) return true;
  }
  for (std::string_view stem : {std::string_view("COM"), std::string_view("LPT")}) {
    if (!base.starts_with(stem)) continue;
    std::string_view rest = base.substr(stem.size());
    for (std::string_view suffix : suffixes) {
      if (rest == suffix) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> problem(std::string_view name) {
  static constexpr std::u32string_view forbidden = U"<>:\"/\\|?*";
  const bool valid = unicode::isValidUtf8(name);
  for (char32_t c : unicode::scalars(name)) {
    if (!valid || forbidden.find(c) != std::u32string_view::npos || unicode::isControlOrFormat(c)) {
      return "Windows filenames cannot contain < > : \" / \\ | ? * or control characters.";
    }
  }
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    return "Windows filenames cannot end in a period or space.";
  }
  std::string base = unicode::toUpper(name.substr(0, std::min(name.find('.'), name.size())));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (isReservedDeviceName(base)) {
    return "Windows reserves this device name, even with an extension. Choose a different name.";
  }
  return std::nullopt;
}

}  // namespace WindowsFilename

}  // namespace velotrim
