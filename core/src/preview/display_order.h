#pragma once

#include <string>
#include <vector>

#include "velotrim/types.h"

namespace velotrim::detail {

// RenamePreview::sorted for callers that already hold each record's natural sort key
// (unicode::naturalSortKey of its name); nameKeys[i] belongs to records[i].
std::vector<FileRecord> sortedByNameKeys(std::vector<FileRecord> records, std::vector<std::string> nameKeys);

}  // namespace velotrim::detail
