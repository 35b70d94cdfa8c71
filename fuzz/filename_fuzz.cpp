// Runs the filename checks on arbitrary bytes: no crash, and the guarantees the preview and the
// engine build on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/unicode.h"
#include "velotrim/filename.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velotrim;
  const std::string_view name(reinterpret_cast<const char*>(data), size);

  if (!Filename::problem(name)) {
    // An accepted name is a single, visible, valid UTF-8 component that fits the file system.
    require(!name.empty() && name.size() <= 255 && name.front() != '.');
    require(unicode::isValidUtf8(name));
    require(name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos);
  }
  if (!WindowsFilename::problem(name)) {
    require(name.find_first_of("<>:\"/\\|?*") == std::string_view::npos);
    require(name.empty() || (name.back() != '.' && name.back() != ' '));
  }

  // A name that is not UTF-8 keeps its bytes as its key, so it can never collide with a valid one.
  const std::string key = Filename::collisionKey(name);
  require(unicode::isValidUtf8(key) == unicode::isValidUtf8(name));
  require(Filename::collisionKey(key) == key);
  return 0;
}
