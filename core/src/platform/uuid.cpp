/*
 * Creates identifiers from the kernel's random source and converts them to and from the
 * 36-character hyphenated form. Parsing accepts either letter case while writing uses capitals, so
 * compare the bytes rather than the texts.
 */
#include "velotrim/uuid.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/system_error.h"

namespace velotrim {

Uuid Uuid::random() {
  Uuid uuid;
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // resumes at the first unfilled byte.
  while (filled < uuid.bytes.size()) {
    ssize_t got = ::getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw platform::systemError(errno, "The system's random generator could not be read");
    }
    filled += static_cast<size_t>(got);
  }
  // Only the high four bits are replaced: 0xAB becomes 0x4B.
  uuid.bytes[6] = static_cast<uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
  uuid.bytes[8] = static_cast<uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return uuid;
}

// Checks the shape only; version and variant bits are not examined.
std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid uuid;
  size_t byte = 0;
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int high = nibble(text[i]);
    // Hyphen-free groups have even lengths, so a pair never straddles a hyphen and the last one
    // reads positions 34 and 35.
    int low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    uuid.bytes[byte++] = static_cast<uint8_t>(high << 4 | low);
    i += 2;
  }
  return uuid;
}

std::string Uuid::string() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace velotrim
