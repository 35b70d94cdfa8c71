#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velotrim {

// Pure checks of one path component. A problem is a complete user-facing sentence.
namespace Filename {
// The rules every name must pass on the local file system; the first problem found.
std::optional<std::string> problem(std::string_view name);
// The form under which two names collide in one folder: NFC, case folded, NFC again. A name
// that is not UTF-8 is its own key.
std::string collisionKey(std::string_view name);
}  // namespace Filename

// The optional rules for names that Windows would refuse.
namespace WindowsFilename {
std::optional<std::string> problem(std::string_view name);
}  // namespace WindowsFilename

}  // namespace velotrim
