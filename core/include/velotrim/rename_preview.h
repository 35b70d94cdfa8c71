#pragma once

#include <vector>

#include "velotrim/types.h"

namespace velotrim {

namespace RenamePreview {
// One row per intent, in order, each with its first blocking problem. Reads file status and
// folder listings (each folder at most once per call); changes nothing; never throws.
std::vector<PreviewRow> rows(const std::vector<RenameIntent>& intents, bool checkWindows);
// Display order: natural order of the names, ties by full path; stable.
std::vector<FileRecord> sorted(std::vector<FileRecord> records);
}  // namespace RenamePreview

}  // namespace velotrim
