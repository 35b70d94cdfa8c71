#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_model.h"

namespace velotrim {

// The tutorial's practice rename on three sample names that exist only on screen. Pure: it calls
// the core's naming, spreadsheet and filename functions and touches no file, batch or journal.
struct TutorialPractice {
  RenameMode method = RenameMode::rules;
  std::string projectName = "Studio North";
  // The names shown after the practice rename; none while not renamed, or after the undo.
  std::optional<std::vector<std::string>> renamedNames;

  static const std::array<std::string_view, 3> originals;
  static const std::string_view sampleSpreadsheet;

  // One proposed filename per sample, in the order of originals. Computed afresh at every call.
  std::vector<std::string> proposedNames() const;
  // The message of the first problem that blocks the practice rename, or none.
  std::optional<std::string> problem() const;

  bool renamed() const { return renamedNames.has_value(); }
};

}  // namespace velotrim
