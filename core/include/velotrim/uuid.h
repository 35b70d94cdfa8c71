#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velotrim {

// A 128-bit identifier; random ones are RFC 4122 version 4 from the kernel's generator.
struct Uuid {
  std::array<uint8_t, 16> bytes{};

  static Uuid random();
  // Accepts the 8-4-4-4-12 hexadecimal form in either letter case.
  static std::optional<Uuid> parse(std::string_view text);
  // Upper-case 8-4-4-4-12 form.
  std::string string() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace velotrim
