#pragma once

#include <string>
#include <string_view>
#include <vector>

// The string services of the core, on ICU. Text is UTF-8 throughout; where a function meets
// invalid UTF-8 it works on U+FFFD in its place (callers that must refuse such text check
// isValidUtf8 first); nfc is the exception. All functions are thread-safe.
namespace velotrim::unicode {

bool isValidUtf8(std::string_view text);

// Unicode scalars of valid UTF-8; an invalid sequence yields U+FFFD.
std::u32string scalars(std::string_view text);
void appendUtf8(std::string& out, char32_t scalar);
// The scalar that starts at byte offset `at` (below text.size()) and the offset after it. An
// invalid sequence is consumed as one unit (its maximal subpart), reported as not valid, with
// U+FFFD as its value; callers that must keep such bytes copy text[at, next) themselves.
struct DecodedScalar {
  char32_t scalar;
  size_t next;
  bool valid;
};
DecodedScalar decodeAt(std::string_view text, size_t at);
std::string utf8(std::u32string_view text);

// Normalisation form C. Bytes that are not UTF-8 are kept as they are (they are no characters
// to normalise), and the valid runs around them are normalised each on its own.
std::string nfc(std::string_view text);
// Default (locale-independent) full case folding.
std::string foldCase(std::string_view text);
// Full case mapping in the root locale.
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);
// Each word (delimited by white space) with its first letter in title case and the rest in
// lower case.
std::string toTitle(std::string_view text);

// General categories Cc and Cf.
bool isControlOrFormat(char32_t scalar);
// TAB, U+000A to U+000D, U+0085 and the categories Zs, Zl and Zp.
bool isWhitespaceOrNewline(char32_t scalar);

// A byte string whose plain order (std::string comparison) is the natural order of file
// browsers: the current locale's collation with digits compared by numeric value.
std::string naturalSortKey(std::string_view text);

// The system's plain string order: NFC forms compared by scalar value (bytes that are not
// UTF-8 by their value).
bool plainLess(std::string_view a, std::string_view b);

}  // namespace velotrim::unicode
