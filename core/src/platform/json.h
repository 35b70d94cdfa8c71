#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace velotrim::platform {

// Objects keep their keys in insertion order, which is the order the formats list them in.
using Json = nlohmann::ordered_json;

// Compact text with every "/" written as "\/" (a "/" can only stand inside a JSON string).
inline std::string dumpCompact(const Json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace velotrim::platform
