// Parses arbitrary bytes in every format and checks what every caller relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/unicode.h"
#include "velotrim/mapping.h"

namespace {

// Feeds the same bytes to the mapping parser once per format and aborts on the first broken
// promise, which the fuzzer reports as a crash. Each document passes through checkedParse, which
// tests it by itself, and the entry point then compares the three documents with one another.
// Nothing is kept between inputs.
void require(bool condition) {
  if (!condition) std::abort();
}

bool sameDocument(const velotrim::MappingDocument& a, const velotrim::MappingDocument& b) {
  return a.entries == b.entries && a.diagnostics == b.diagnostics;
}

velotrim::MappingDocument checkedParse(std::string_view text, velotrim::MappingFormat format) {
  using namespace velotrim;
  MappingDocument document = MappingParser::parse(text, format);
  // A parse is all or nothing: entries without diagnostics, or exactly one diagnostic without
  // entries. Empty input must therefore give a diagnostic too, since two empty lists satisfy
  // neither condition.
  const bool parsed = !document.entries.empty() && document.diagnostics.empty();
  const bool failed = document.entries.empty() && document.diagnostics.size() == 1;
  require(parsed || failed);
  require(document.entries.size() <= static_cast<size_t>(MappingParser::maximumEntries));
  int64_t previousRow = 0;
  for (const MappingEntry& entry : document.entries) {
    // Starting from 0, this requires rows of at least 1 that strictly rise: 1, 3 passes, 2, 2
    // aborts.
    require(entry.row > previousRow);
    previousRow = entry.row;
    require(!entry.oldName.empty() && !entry.newName.empty());
    require(unicode::isValidUtf8(entry.oldName) && unicode::isValidUtf8(entry.newName));
    require(entry.oldName.size() + entry.newName.size() <= text.size());
  }
  for (const MappingDiagnostic& diagnostic : document.diagnostics) {
    require(!diagnostic.name.has_value());
    require(!diagnostic.row.has_value() || *diagnostic.row >= 1);
    require(!diagnostic.message.empty());
  }
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velotrim::MappingFormat;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto automatic = checkedParse(text, MappingFormat::automatic);
  const auto csv = checkedParse(text, MappingFormat::csv);
  const auto tsv = checkedParse(text, MappingFormat::tsv);
  // The automatic choice is one of the two fixed formats.
  require(sameDocument(automatic, csv) || sameDocument(automatic, tsv));
  return 0;
}
