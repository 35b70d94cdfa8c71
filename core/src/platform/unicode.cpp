#include "platform/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

#include "velotrim/types.h"

namespace velotrim::unicode {
namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

const icu::Normalizer2& nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || normalizer == nullptr) std::abort();  // ICU data missing: unusable
  return *normalizer;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::u32string scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

DecodedScalar decodeAt(std::string_view text, size_t at) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(bytes, i, length, c);
  if (c < 0) return {U'\uFFFD', static_cast<size_t>(i), false};
  return {static_cast<char32_t>(c), static_cast<size_t>(i), true};
}

void appendUtf8(std::string& out, char32_t scalar) {
  if (scalar < 0x80) {
    out += static_cast<char>(scalar);
  } else if (scalar < 0x800) {
    out += static_cast<char>(0xC0 | (scalar >> 6));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    out += static_cast<char>(0xE0 | (scalar >> 12));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (scalar >> 18));
    out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  }
}

std::string utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

namespace {

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

icu::StringPiece piece(std::string_view text) {
  return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

namespace {

// Whether valid UTF-8 is in form C (an exact answer, not ICU's "maybe" of the quick check).
bool isNfcValid(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  return nfcNormalizer().isNormalizedUTF8(piece(text), status) && U_SUCCESS(status);
}

std::string nfcOfValid(std::string_view text) {
  if (isNfcValid(text)) return std::string(text);
  const icu::Normalizer2& normalizer = nfcNormalizer();
  UErrorCode status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  normalizer.normalizeUTF8(0, piece(text), sink, nullptr, status);
  if (U_SUCCESS(status)) return out;
  status = U_ZERO_ERROR;
  icu::UnicodeString source = fromUtf8(text);
  icu::UnicodeString result = normalizer.normalize(source, status);
  return U_SUCCESS(status) ? toUtf8(result) : std::string(text);
}

}  // namespace

std::string nfc(std::string_view text) {
  // Most names are ASCII, or already NFC: no conversion then. Valid UTF-8 is normalised as it
  // is, without a detour through UTF-16.
  if (isAscii(text)) return std::string(text);
  if (isValidUtf8(text)) return nfcOfValid(text);
  // A Linux path need not be UTF-8. Its invalid bytes are kept, so that two different paths
  // never meet under one key; the valid runs between them are normalised.
  std::string out;
  out.reserve(text.size());
  size_t runStart = 0;
  size_t at = 0;
  while (at < text.size()) {
    DecodedScalar decoded = decodeAt(text, at);
    if (!decoded.valid) {
      out += nfcOfValid(text.substr(runStart, at - runStart));
      out.append(text.substr(at, decoded.next - at));
      runStart = decoded.next;
    }
    at = decoded.next;
  }
  out += nfcOfValid(text.substr(runStart));
  return out;
}

std::string foldCase(std::string_view text) {
  if (isAscii(text)) {
    // Default case folding of ASCII is lower-casing A to Z.
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  if (isValidUtf8(text)) {
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece(text), sink, nullptr, status);
    if (U_SUCCESS(status)) return out;
  }
  return toUtf8(fromUtf8(text).foldCase(U_FOLD_CASE_DEFAULT));
}

std::string toUpper(std::string_view text) { return toUtf8(fromUtf8(text).toUpper(icu::Locale::getRoot())); }

std::string toLower(std::string_view text) { return toUtf8(fromUtf8(text).toLower(icu::Locale::getRoot())); }

std::string toTitle(std::string_view text) {
  std::u32string all = scalars(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < all.size()) {
    if (isWhitespaceOrNewline(all[i])) {
      appendUtf8(out, all[i++]);
      continue;
    }
    size_t end = i;
    while (end < all.size() && !isWhitespaceOrNewline(all[end])) ++end;
    icu::UnicodeString word = fromUtf8(utf8(std::u32string_view(all).substr(i, end - i)));
    word.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING);
    out += toUtf8(word);
    i = end;
  }
  return out;
}

bool isControlOrFormat(char32_t scalar) {
  int8_t type = u_charType(static_cast<UChar32>(scalar));
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isWhitespaceOrNewline(char32_t scalar) {
  if (scalar == U'\t' || (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85) return true;
  int8_t type = u_charType(static_cast<UChar32>(scalar));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string naturalSortKey(std::string_view text) {
  // Collators are not shared between threads: each thread keeps its own.
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The C and POSIX locales map to en_US_POSIX, whose collation puts every capital before
    // every small letter; no file browser orders names that way, so they get the root order.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !made) {
      status = U_ZERO_ERROR;
      made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!made) std::abort();
    status = U_ZERO_ERROR;
    made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // Without it a name whose combining marks are out of canonical order sorts apart from its
    // canonically equivalent spelling.
    made->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    return made;
  }();
  icu::UnicodeString source = fromUtf8(text);
  int32_t capacity = source.length() * 4 + 16;
  std::string key(static_cast<size_t>(capacity), '\0');
  int32_t needed = collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()), capacity);
  if (needed > capacity) {
    key.resize(static_cast<size_t>(needed));
    needed = collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()), needed);
  }
  // The key ends in a zero byte, which does not change the order.
  key.resize(static_cast<size_t>(needed));
  return key;
}

bool plainLess(std::string_view a, std::string_view b) { return nfc(a) < nfc(b); }

}  // namespace velotrim::unicode

namespace velotrim {
bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // The preview compares every row this way: most names are ASCII or already composed, and two
  // different composed texts are never equivalent, so they need no normalised copies.
  const bool asciiA = unicode::isAscii(a);
  const bool asciiB = unicode::isAscii(b);
  if (asciiA && asciiB) return false;
  // Bytes that are not UTF-8 have no canonical form; two different such names are different.
  if ((!asciiA && !unicode::isValidUtf8(a)) || (!asciiB && !unicode::isValidUtf8(b))) return false;
  if ((asciiA || unicode::isNfcValid(a)) && (asciiB || unicode::isNfcValid(b))) return false;
  return unicode::nfc(a) == unicode::nfc(b);
}
}  // namespace velotrim
