#pragma once

#include <vector>

#include "velotrim/types.h"

namespace velotrim::detail {

// How a proposed name is compared with the batch's other proposed names and with the names
// already in its folder.
enum class NameMatching {
  // Ignoring case and Unicode form: what a case-insensitive or normalising volume would merge.
  collisionKey,
  // Byte for byte: for names that this volume is known to have held side by side (the original
  // names an undo restores); the no-replace move still guards every other name.
  exact,
};

// Whether the intent gives its file another name (PreviewRow::changed): canonically equivalent
// spellings are the same name, a change of letter case is a change.
bool changesName(const RenameIntent& intent);

// RenamePreview::rows with the name comparison chosen.
std::vector<PreviewRow> previewRows(const std::vector<RenameIntent>& intents, bool checkWindows,
                                    NameMatching matching);

}  // namespace velotrim::detail
