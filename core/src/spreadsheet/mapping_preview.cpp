/*
 * Matches the entries of a parsed spreadsheet to the selected files by name and builds the preview
 * rows and diagnostics. Files and entries are first grouped under their composed names, and both
 * groupings must be complete before an entry is checked, since the checks read the group sizes.
 * Problems found for entries and for unmapped files are collected under the same keys. Rows are
 * then computed from the intended names, and the collected problems are laid over them last.
 */
#include <algorithm>
#include <unordered_map>

#include "platform/unicode.h"
#include "velotrim/filename.h"
#include "velotrim/mapping.h"
#include "velotrim/rename_preview.h"

namespace velotrim {
namespace {

const char kBackslash[] = "Use filenames only, without folder paths or backslashes.";

// Files of the batch or entries of the document grouped by name in its composed form, so that
// canonically equivalent spellings meet under one key; letter case still tells names apart.
// Matching needs only each group's first member (in order) and its size.
struct Group {
  size_t first = 0;
  size_t count = 0;
};
using Groups = std::unordered_map<std::string, Group>;

void add(Groups& groups, const std::string& key, size_t index) {
  // An existing group keeps its first index; a new one starts at count 0 and is raised below.
  // Names a, b, a give a first 0 and count 2, b first 1 and count 1.
  Group& group = groups.try_emplace(key, Group{index, 0}).first->second;
  ++group.count;
}

// Returns the first problem found, so the order of the checks decides which message is shown.
// oldKey must already be a key of entriesByOld, because at() throws otherwise.
std::optional<std::string> entryProblem(const MappingEntry& entry, const Groups& entriesByOld,
                                        const Groups& filesByName, const std::string& oldKey,
                                        bool checkWindows) {
  if (auto problem = Filename::problem(entry.oldName)) return "Original filename: " + *problem;
  if (entry.oldName.find('\\') != std::string::npos) return kBackslash;
  if (entriesByOld.at(oldKey).count > 1) {
    return "This original filename appears more than once in the spreadsheet. Keep one mapping per file.";
  }
  auto files = filesByName.find(oldKey);
  if (files == filesByName.end()) {
    return "No selected file exactly matches this original filename. Check spelling and letter case, or "
           "remove this row.";
  }
  // The spreadsheet gives names without folders, so nothing in the entry could tell these files
  // apart.
  if (files->second.count > 1) {
    return "Multiple selected folders contain this filename. Use separate batches for these folders.";
  }
  if (auto problem = Filename::problem(entry.newName)) return "New filename: " + *problem;
  if (entry.newName.find('\\') != std::string::npos) return kBackslash;
  if (!canonicallyEqual(splitExtension(entry.oldName).extension, splitExtension(entry.newName).extension)) {
    return "Keep the original extension exactly, including letter case.";
  }
  if (checkWindows) {
    if (auto problem = WindowsFilename::problem(entry.newName)) return problem;
  }
  return std::nullopt;
}

}  // namespace

MappingPreview MappingPreview::compute(const std::vector<FileRecord>& files, const MappingDocument& document,
                                       bool checkWindows) {
  const std::vector<MappingEntry>& entries = document.entries;

  std::vector<std::string> fileKeys;
  fileKeys.reserve(files.size());
  Groups filesByName;
  filesByName.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    fileKeys.push_back(unicode::nfc(files[i].name()));
    add(filesByName, fileKeys.back(), i);
  }

  std::vector<std::string> oldKeys;
  oldKeys.reserve(entries.size());
  Groups entriesByOld;
  entriesByOld.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    oldKeys.push_back(unicode::nfc(entries[i].oldName));
    add(entriesByOld, oldKeys.back(), i);
  }

  std::unordered_map<std::string, std::string> problemsByName;
  std::vector<MappingDiagnostic> diagnostics = document.diagnostics;

  for (size_t i = 0; i < entries.size(); ++i) {
    const MappingEntry& entry = entries[i];
    if (auto problem = entryProblem(entry, entriesByOld, filesByName, oldKeys[i], checkWindows)) {
      // The message is copied here before the next line moves it away.
      diagnostics.push_back(MappingDiagnostic{entry.row, entry.oldName, *problem});
      problemsByName[oldKeys[i]] = std::move(*problem);
    }
  }

  // Unmapped files, one finding per distinct name, in plain string order.
  std::vector<const std::string*> unmapped;
  // The map's iteration order is unspecified, so the keys are sorted below to keep the findings
  // stable. The pointers stay valid because filesByName is no longer changed.
  for (const auto& [key, group] : filesByName) {
    if (!entriesByOld.contains(key)) unmapped.push_back(&key);
  }
  std::sort(unmapped.begin(), unmapped.end(),
            [](const std::string* a, const std::string* b) { return unicode::plainLess(*a, *b); });
  const bool documentFailed = !document.diagnostics.empty();
  for (const std::string* key : unmapped) {
    if (documentFailed) {
      // The document's own diagnostic already says what to fix.
      problemsByName[*key] = "Fix the spreadsheet before renaming.";
      continue;
    }
    std::string message = "No mapping for this selected file. Add its old and new filenames, or remove it from the batch.";
    const FileRecord& first = files[filesByName.at(*key).first];
    diagnostics.push_back(MappingDiagnostic{std::nullopt, first.name(), message});
    // Files sharing this name in several folders get one diagnostic, yet each of their rows finds
    // the problem through the shared key.
    problemsByName[*key] = std::move(message);
  }

  std::vector<RenameIntent> intents;
  intents.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    auto mapped = entriesByOld.find(fileKeys[i]);
    // An unmapped file keeps its own name. With duplicate entries the first one supplies the name,
    // though the row also carries a problem.
    std::string filename = mapped == entriesByOld.end() ? files[i].name() : entries[mapped->second.first].newName;
    intents.push_back(RenameIntent{files[i], std::move(filename)});
  }

  MappingPreview preview;
  preview.rows = RenamePreview::rows(intents, checkWindows);
  for (size_t i = 0; i < preview.rows.size(); ++i) {
    auto problem = problemsByName.find(fileKeys[i]);
    // Relies on rows coming back in the order of the intents, and replaces a problem the row
    // already had.
    if (problem != problemsByName.end()) preview.rows[i].problem = problem->second;
  }
  preview.diagnostics = std::move(diagnostics);
  return preview;
}

}  // namespace velotrim
