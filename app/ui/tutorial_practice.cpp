/*
 * Works out new names for the three samples in memory, either from the sample spreadsheet or from
 * the first built-in recipe, and reports what stops them from being used. The problem check builds
 * its names with the same function that supplies the preview, so both see the same result for a
 * given method and project name.
 */
#include "ui/tutorial_practice.h"

#include <QString>

#include "velotrim/filename.h"
#include "velotrim/mapping.h"
#include "velotrim/rename_rules.h"
#include "velotrim/types.h"

namespace velotrim {

const std::array<std::string_view, 3> TutorialPractice::originals{
    "Brand deck v7.pdf", "IMG_8492.jpg", "Logo Final FINAL.png"};

const std::string_view TutorialPractice::sampleSpreadsheet =
    "old_name,new_name\n"
    "Logo Final FINAL.png,north-logo.png\n"
    "Brand deck v7.pdf,north-deck.pdf\n"
    "IMG_8492.jpg,north-photo.jpg";

std::vector<std::string> TutorialPractice::proposedNames() const {
  std::vector<std::string> names;
  names.reserve(originals.size());
  if (method == RenameMode::spreadsheet) {
    const MappingDocument document = MappingParser::parse(sampleSpreadsheet, MappingFormat::automatic);
    // Walking the samples rather than the rows keeps the result in display order, although the
    // spreadsheet lists the logo first. A sample without a matching row keeps its own name.
    for (std::string_view sample : originals) {
      std::string proposed(sample);
      for (const MappingEntry& entry : document.entries) {
        if (canonicallyEqual(entry.oldName, sample)) {
          proposed = entry.newName;
          break;
        }
      }
      names.push_back(std::move(proposed));
    }
    return names;
  }
  RenameRules rules = Recipe::builtIn().front().rules;
  rules.baseName = projectName;
  for (std::size_t index = 0; index < originals.size(); ++index)
    names.push_back(rules.filename(originals[index], static_cast<int64_t>(index)));
  return names;
}

std::optional<std::string> TutorialPractice::problem() const {
  // QString::trimmed drops the same characters as the white space and line break set: the Z
  // categories, TAB to CR and NEL.
  if (method == RenameMode::rules && QString::fromStdString(projectName).trimmed().isEmpty())
    return std::string("Enter a project name to try this recipe.");
  for (const std::string& name : proposedNames()) {
    if (auto found = Filename::problem(name)) return found;
  }
  return std::nullopt;
}

}  // namespace velotrim
