#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velotrim/types.h"
#include "velotrim/url.h"

namespace velotrim {

// How spreadsheet text is split into cells.
enum class MappingFormat { automatic, csv, tsv };
inline constexpr MappingFormat allMappingFormats[] = {MappingFormat::automatic, MappingFormat::csv,
                                                      MappingFormat::tsv};
std::string_view rawValue(MappingFormat value);
std::optional<MappingFormat> mappingFormatFromRawValue(std::string_view raw);

// One accepted row: the line on which it starts and its two cells exactly as written.
struct MappingEntry {
  int64_t row = 0;
  std::string oldName;
  std::string newName;

  friend bool operator==(const MappingEntry&, const MappingEntry&) = default;
};

// One issue of a spreadsheet, or of matching it against the batch.
struct MappingDiagnostic {
  std::optional<int64_t> row;
  std::optional<std::string> name;
  std::string message;

  // Row (0 when none) "|" name (empty when none) "|" message.
  std::string id() const;
  friend bool operator==(const MappingDiagnostic&, const MappingDiagnostic&) = default;
};

// Either at least one entry and no diagnostic, or no entry and exactly one diagnostic.
struct MappingDocument {
  std::vector<MappingEntry> entries;
  std::vector<MappingDiagnostic> diagnostics;
};

namespace MappingParser {
inline constexpr std::size_t maximumBytes = 4'194'304;
inline constexpr int64_t maximumEntries = 5'000;
// Reads a spreadsheet file (links followed, never blocking, never more than maximumBytes + 1
// bytes). Throws RenameFailure, or SystemError for a failed read.
std::string readText(const Url& file);
// Never fails: the entries, or one diagnostic saying what is wrong and on which line.
MappingDocument parse(std::string_view bytes, MappingFormat format);
}  // namespace MappingParser

// The preview rows and diagnostics of a spreadsheet batch.
struct MappingPreview {
  std::vector<PreviewRow> rows;
  std::vector<MappingDiagnostic> diagnostics;

  static MappingPreview compute(const std::vector<FileRecord>& files, const MappingDocument& document,
                                bool checkWindows);
};

}  // namespace velotrim
