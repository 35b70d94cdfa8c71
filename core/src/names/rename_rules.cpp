/*
 * Computes the new name of a file from a set of rules, and maps the rule enumerations to and from
 * their stored text. RenameRules::filename drives the work: it splits off the extension, picks and
 * edits the stem, maps case, joins words, adds the number and puts the extension back. The order
 * matters, because each step works on the result of the one before. The helpers keep no state, so
 * the same rules, name and index give the same result.
 */
#include "velotrim/rename_rules.h"

#include <algorithm>
#include <string>

#include "platform/unicode.h"
#include "velotrim/types.h"
#include "velotrim/url.h"

namespace velotrim {

// These texts are written into saved recipes and matched exactly on reading, so changing one makes
// recipes that hold the old text undecodable.
std::string_view rawValue(NameCase value) {
  switch (value) {
    case NameCase::unchanged: return "unchanged";
    case NameCase::lower: return "lower";
    case NameCase::upper: return "upper";
    case NameCase::title: return "title";
  }
  return "unchanged";
}

std::string_view rawValue(NameSeparator value) {
  switch (value) {
    case NameSeparator::unchanged: return "unchanged";
    case NameSeparator::hyphen: return "hyphen";
    case NameSeparator::underscore: return "underscore";
    case NameSeparator::space: return "space";
  }
  return "unchanged";
}

// Searches by way of rawValue, so the two directions cannot drift apart. A new enumerator must
// also be listed in allNameCases, or its own text is not recognised.
std::optional<NameCase> nameCaseFromRawValue(std::string_view raw) {
  for (NameCase value : allNameCases) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

std::optional<NameSeparator> nameSeparatorFromRawValue(std::string_view raw) {
  for (NameSeparator value : allNameSeparators) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

char character(NameSeparator value) {
  switch (value) {
    case NameSeparator::underscore: return '_';
    case NameSeparator::space: return ' ';
    // Unchanged still needs a character, because the sequence number has to be joined to the name
    // by something; it shares the hyphen.
    case NameSeparator::unchanged:
    case NameSeparator::hyphen: return '-';
  }
  return '-';
}

namespace {

// Both texts are UTF-8. A match of a well-formed needle can only begin on a character boundary
// of the haystack (a lead byte never equals a continuation byte), and the UTF-8 and UTF-16
// encodings of the same characters match at the same places; so this byte search finds exactly
// the code-unit matches, and it leaves bytes that are not UTF-8 (possible in Linux names) alone.
std::string replaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  // The search text must not be empty: an empty one matches at every position without advancing,
  // and the loop would not end. The caller checks this. Inserted text is not searched again, so
  // replacing "aa" with "b" in "aaa" gives "ba".
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, start)) {
    out.append(text, start, at - start);
    out.append(replacement);
    start = at + find.size();
  }
  out.append(text, start, std::string_view::npos);
  return out;
}

std::string mapCase(std::string_view text, NameCase nameCase) {
  switch (nameCase) {
    case NameCase::unchanged: return std::string(text);
    case NameCase::lower: return unicode::toLower(text);
    case NameCase::upper: return unicode::toUpper(text);
    case NameCase::title: return unicode::toTitle(text);
  }
  return std::string(text);
}

// Bytes that are not UTF-8 are copied as they are, so that the preview refuses the name as it
// stands instead of seeing U+FFFD in their place; the runs between them are mapped.
std::string applyCase(std::string_view text, NameCase nameCase) {
  if (nameCase == NameCase::unchanged) return std::string(text);
  if (unicode::isValidUtf8(text)) return mapCase(text, nameCase);
  std::string out;
  size_t runStart = 0;
  size_t at = 0;
  while (at < text.size()) {
    unicode::DecodedScalar decoded = unicode::decodeAt(text, at);
    if (!decoded.valid) {
      // Flushes the valid run before the bad bytes, then copies those bytes and starts a new run
      // after them. The run may be empty when bad bytes follow each other.
      out += mapCase(text.substr(runStart, at - runStart), nameCase);
      out.append(text.substr(at, decoded.next - at));
      runStart = decoded.next;
    }
    at = decoded.next;
  }
  out += mapCase(text.substr(runStart), nameCase);
  return out;
}

bool isWordSeparator(const unicode::DecodedScalar& decoded) {
  return decoded.valid &&
         (decoded.scalar == U'_' || decoded.scalar == U'-' || unicode::isWhitespaceOrNewline(decoded.scalar));
}

// Splits the text into words and puts one joiner between them, so runs of separators collapse and
// those at the ends vanish: "_My  photo-1_" with '-' becomes "My-photo-1". Text made only of
// separators gives an empty string. Invalid bytes count as part of a word and are copied.
std::string normaliseSeparators(std::string_view text, char joiner) {
  std::string out;
  out.reserve(text.size());
  size_t wordStart = 0;
  size_t at = 0;
  auto endWord = [&](size_t end) {
    // Two separators in a row, or one at the very start, leave an empty word, which must not add a
    // joiner.
    if (end == wordStart) return;
    if (!out.empty()) out += joiner;
    out.append(text.substr(wordStart, end - wordStart));
  };
  while (at < text.size()) {
    unicode::DecodedScalar decoded = unicode::decodeAt(text, at);
    if (isWordSeparator(decoded)) {
      endWord(at);
      wordStart = decoded.next;
    }
    at = decoded.next;
  }
  endWord(text.size());
  return out;
}

// Both operands are clamped before the addition, so it cannot overflow whatever a saved recipe
// holds. Start 1, index 11 and padding 3 give "012". Padding is a minimum width: 1000 with padding
// 3 stays "1000".
std::string paddedNumber(int64_t start, int64_t index, int64_t padding) {
  const int64_t number = std::clamp<int64_t>(start, 0, 999'999'999) + std::clamp<int64_t>(index, 0, 5'000);
  std::string digits = std::to_string(number);
  const size_t width = static_cast<size_t>(std::clamp<int64_t>(padding, 1, 9));
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace

std::string RenameRules::filename(std::string_view currentName, int64_t index) const {
  const NameParts parts = splitExtension(currentName);
  // A base name replaces the old stem entirely; find and replace then works on whichever stem was
  // chosen, before the prefix and suffix are added and so never on them.
  std::string stem = baseName.empty() ? std::string(parts.stem) : baseName;
  if (!find.empty()) stem = replaceAll(stem, find, replacement);

  std::string name = applyCase(prefix + stem + suffix, nameCase);
  if (separator != NameSeparator::unchanged) name = normaliseSeparators(name, character(separator));
  // The number is added after the separators are normalised, so its joiner is not merged with
  // anything before it.
  if (sequence) {
    name += character(separator);
    name += paddedNumber(sequenceStart, index, sequencePadding);
  }
  // The extension comes from the current name and skips every step above, so its case and
  // characters are preserved.
  if (!parts.extension.empty()) {
    name += '.';
    name.append(parts.extension);
  }
  return name;
}

// Texts are compared with canonicallyEqual rather than byte by byte. Numbers are compared as
// stored, so paddings 0 and 1 differ here although both format with a width of 1.
bool operator==(const RenameRules& a, const RenameRules& b) {
  return a.nameCase == b.nameCase && a.separator == b.separator && a.sequence == b.sequence &&
         a.sequenceStart == b.sequenceStart && a.sequencePadding == b.sequencePadding &&
         canonicallyEqual(a.baseName, b.baseName) && canonicallyEqual(a.find, b.find) &&
         canonicallyEqual(a.replacement, b.replacement) && canonicallyEqual(a.prefix, b.prefix) &&
         canonicallyEqual(a.suffix, b.suffix);
}

}  // namespace velotrim
