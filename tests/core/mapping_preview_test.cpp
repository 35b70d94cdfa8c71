/*
 * Drives MappingPreview::compute with spreadsheet entries and a batch of files that exist on disk,
 * then compares both halves of the result: one row per batch file and the list of diagnostics. The
 * table-driven test builds its MappingDocument by hand, so the matching rules are exercised
 * without parsing. Row i belongs to files[i], so expected rows follow batch order, while
 * diagnostics have an order of their own: entry problems first, then files without a mapping. A
 * second test feeds comma-separated text through MappingParser::parse and passes the result on to
 * the preview.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "velotrim/mapping.h"

namespace velotrim {

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the namespace
// of MappingDiagnostic; inside the unnamed namespace below it would not be found. A failed
// comparison of diagnostics then prints their ids.
void PrintTo(const MappingDiagnostic& diagnostic, std::ostream* out) { *out << diagnostic.id(); }

namespace {

const std::string kNoMatch =
    "No selected file exactly matches this original filename. Check spelling and letter case, or remove this row.";
const std::string kNoMapping =
    "No mapping for this selected file. Add its old and new filenames, or remove it from the batch.";
const std::string kDuplicate =
    "This original filename appears more than once in the spreadsheet. Keep one mapping per file.";
const std::string kSeveral = "Multiple selected folders contain this filename. Use separate batches for these folders.";
const std::string kBackslash = "Use filenames only, without folder paths or backslashes.";
const std::string kExtension = "Keep the original extension exactly, including letter case.";
const std::string kFixFirst = "Fix the spreadsheet before renaming.";
// The expected texts put "New filename: " or "Original filename: " in front of this one to say
// which cell is wrong, whereas the backslash, extension and device messages stand without a
// prefix.
const std::string kControl = "Remove slashes, colons, or control characters.";
const std::string kWinDevice = "Windows reserves this device name, even with an extension. Choose a different name.";
// This and kExists depend on the batch as a whole or on the folder, not on one entry, so they
// appear in rows while the diagnostics stay empty.
const std::string kCollision = "Two files would have the same name (ignoring case and Unicode form).";
const std::string kExists = "A file or folder with this name already exists.";

// The accented letter is one code point here (bytes C3 A9) and a plain e followed by a combining
// accent (CC 81) in the next constant: equal under Unicode normalization, different as bytes.
const std::string kPrecomposed = "Caf\xC3\xA9.jpg";
const std::string kDecomposed = "Cafe\xCC\x81.jpg";
// Sorts before "f.jpg" as stored, after it once composed.
const std::string kDecomposedE = "e\xCC\x81.jpg";

// One expected preview row. The filename is the new name from the entry that applies, even when
// that name is refused, and the file's own name when no entry applies.
struct Row {
  std::string filename;
  std::optional<std::string> problem;
};

struct Case {
  std::string label;
  std::vector<std::string> files;   // the batch, relative to the case's folder
  std::vector<std::string> others;  // files on disk that are not in the batch
  MappingDocument document;
  bool checkWindows;
  std::vector<Row> rows;
  std::vector<MappingDiagnostic> diagnostics;
};

MappingDocument entries(std::vector<MappingEntry> list) { return {std::move(list), {}}; }

MappingDiagnostic entryIssue(int64_t row, std::string name, std::string message) {
  return {row, std::move(name), std::move(message)};
}
// A file without a mapping has no spreadsheet row to point to, hence the empty row number.
MappingDiagnostic fileIssue(std::string name) { return {std::nullopt, std::move(name), kNoMapping}; }

TEST(MappingPreviewTest, MatchesEntriesAgainstTheBatch) {
  const std::string parserMessage = "This quoted field is not closed.";
  // 252 letters plus the 4 bytes of ".jpg" make 256, one over the limit of 255.
  const std::string tooLong(252, 'n');
  // In the ordering case the decomposed name starts with byte 65 (hex), below the 66 of "f.jpg",
  // but composed it starts with C3, so its diagnostic comes after the one for "f.jpg". The files
  // "a.jpg" and "m/a.jpg" in that case keep a row each but share one diagnostic, because it is
  // made per name.
  const Case cases[] = {
      {"clean mapping", {"a.jpg"}, {}, entries({{1, "a.jpg", "b.jpg"}}), false, {{"b.jpg", std::nullopt}}, {}},
      {"letter case must match",
       {"a.jpg"},
       {},
       entries({{1, "A.jpg", "b.jpg"}}),
       false,
       {{"a.jpg", kNoMapping}},
       {entryIssue(1, "A.jpg", kNoMatch), fileIssue("a.jpg")}},
      {"decomposed file matches a precomposed entry",
       {kDecomposed},
       {},
       entries({{1, kPrecomposed, "b.jpg"}}),
       false,
       {{"b.jpg", std::nullopt}},
       {}},
      {"extension changes letter case",
       {"a.jpg"},
       {},
       entries({{1, "a.jpg", "b.JPG"}}),
       false,
       {{"b.JPG", kExtension}},
       {entryIssue(1, "a.jpg", kExtension)}},
      {"extension added",
       {"notes"},
       {},
       entries({{4, "notes", "notes.txt"}}),
       false,
       {{"notes.txt", kExtension}},
       {entryIssue(4, "notes", kExtension)}},
      {"same old name twice: both flagged, the first new name proposed",
       {"a.jpg"},
       {},
       entries({{1, "a.jpg", "b.jpg"}, {2, "a.jpg", "c.jpg"}}),
       false,
       {{"b.jpg", kDuplicate}},
       {entryIssue(1, "a.jpg", kDuplicate), entryIssue(2, "a.jpg", kDuplicate)}},
      {"same old name twice in different Unicode forms",
       {kPrecomposed},
       {},
       entries({{1, kPrecomposed, "b.jpg"}, {2, kDecomposed, "c.jpg"}}),
       false,
       {{"b.jpg", kDuplicate}},
       {entryIssue(1, kPrecomposed, kDuplicate), entryIssue(2, kDecomposed, kDuplicate)}},
      {"one name in two folders marks both files",
       {"x/a.jpg", "y/a.jpg"},
       {},
       entries({{1, "a.jpg", "b.jpg"}}),
       false,
       {{"b.jpg", kSeveral}, {"b.jpg", kSeveral}},
       {entryIssue(1, "a.jpg", kSeveral)}},
      {"new names refused by the filename check",
       {"a.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"},
       {},
       entries({{1, "a.jpg", ""},
                {2, "c.jpg", ".b.jpg"},
                {3, "d.jpg", "b/c.jpg"},
                {4, "e.jpg", "b:c.jpg"},
                {5, "f.jpg", tooLong + ".jpg"}}),
       false,
       {{"", "New filename: The filename is empty."},
        {".b.jpg", "New filename: Hidden filenames and dot names are not supported."},
        {"b/c.jpg", "New filename: " + kControl},
        {"b:c.jpg", "New filename: " + kControl},
        {tooLong + ".jpg", "New filename: The filename exceeds 255 UTF-8 bytes."}},
       {entryIssue(1, "a.jpg", "New filename: The filename is empty."),
        entryIssue(2, "c.jpg", "New filename: Hidden filenames and dot names are not supported."),
        entryIssue(3, "d.jpg", "New filename: " + kControl),
        entryIssue(4, "e.jpg", "New filename: " + kControl),
        entryIssue(5, "f.jpg", "New filename: The filename exceeds 255 UTF-8 bytes.")}},
      {"old names refused before matching",
       {"a.jpg"},
       {},
       entries({{1, "x/a.jpg", "b.jpg"}, {2, "x\\a.jpg", "b.jpg"}, {3, "a.jpg", "b\\c.jpg"}}),
       false,
       {{"b\\c.jpg", kBackslash}},
       {entryIssue(1, "x/a.jpg", "Original filename: " + kControl), entryIssue(2, "x\\a.jpg", kBackslash),
        entryIssue(3, "a.jpg", kBackslash)}},
      {"Windows check on", {"a.jpg"}, {}, entries({{1, "a.jpg", "CON.jpg"}}), true, {{"CON.jpg", kWinDevice}},
       {entryIssue(1, "a.jpg", kWinDevice)}},
      {"Windows check off", {"a.jpg"}, {}, entries({{1, "a.jpg", "CON.jpg"}}), false, {{"CON.jpg", std::nullopt}},
       {}},
      {"parser failure: every row waits for the spreadsheet",
       {"a.jpg", "b.jpg"},
       {},
       MappingDocument{{}, {{3, std::nullopt, parserMessage}}},
       false,
       {{"a.jpg", kFixFirst}, {"b.jpg", kFixFirst}},
       {{3, std::nullopt, parserMessage}}},
      {"colliding new names are the preview's problem",
       {"a.jpg", "b.jpg"},
       {},
       entries({{1, "a.jpg", "c.jpg"}, {2, "b.jpg", "C.jpg"}}),
       false,
       {{"c.jpg", kCollision}, {"C.jpg", kCollision}},
       {}},
      {"the preview's problem shows where the entry is clean",
       {"a.jpg"},
       {"b.jpg"},
       entries({{1, "a.jpg", "b.jpg"}}),
       false,
       {{"b.jpg", kExists}},
       {}},
      {"an entry problem replaces the preview's",
       {"a.jpg"},
       {"b.png"},
       entries({{1, "a.jpg", "b.png"}}),
       false,
       {{"b.png", kExtension}},
       {entryIssue(1, "a.jpg", kExtension)}},
      {"unchanged mapping", {"a.jpg"}, {}, entries({{1, "a.jpg", "a.jpg"}}), false, {{"a.jpg", std::nullopt}}, {}},
      {"entry issues in text order, then unmapped files in composed-name order",
       {"f.jpg", kDecomposedE, "b.jpg", "a.jpg", "m/a.jpg"},
       {},
       entries({{2, "q.jpg", "r.jpg"}, {3, "b.jpg", "b.png"}}),
       false,
       {{"f.jpg", kNoMapping}, {kDecomposedE, kNoMapping}, {"b.png", kExtension}, {"a.jpg", kNoMapping},
        {"a.jpg", kNoMapping}},
       {entryIssue(2, "q.jpg", kNoMatch), entryIssue(3, "b.jpg", kExtension), fileIssue("a.jpg"),
        fileIssue("f.jpg"), fileIssue(kDecomposedE)}},
      {"empty batch", {}, {}, entries({{1, "a.jpg", "b.jpg"}}), false, {}, {entryIssue(1, "a.jpg", kNoMatch)}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder per case keeps the leftovers of one case, such as a "b.jpg" outside the batch,
    // from turning a clean row of the next into kExists.
    testing::TempDir dir;
    std::vector<FileRecord> files;
    for (const std::string& other : c.others) dir.write(other);
    for (const std::string& file : c.files) {
      dir.write(file);
      files.emplace_back(dir.url(file));
    }

    const MappingPreview preview = MappingPreview::compute(files, c.document, c.checkWindows);
    // Stops the whole test on a mismatch, since the loop below indexes preview.rows with the
    // expected count; later cases are then not run.
    ASSERT_EQ(preview.rows.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(preview.rows[i].intent.source.url(), files[i].url()) << "row " << i;
      EXPECT_EQ(preview.rows[i].intent.filename, c.rows[i].filename) << "row " << i;
      EXPECT_EQ(preview.rows[i].problem, c.rows[i].problem) << "row " << i;
    }
    EXPECT_EQ(preview.diagnostics, c.diagnostics);
  }
}

TEST(MappingPreviewTest, ParsedSpreadsheetRenamesTheBatch) {
  testing::TempDir dir;
  const std::vector<FileRecord> files{FileRecord(Url::file(dir.write("IMG 1.jpg"))),
                                      FileRecord(Url::file(dir.write("IMG 2.jpg"))),
                                      FileRecord(Url::file(dir.write("keep.txt")))};
  // The text mixes several forms of input: a header line, CRLF line ends, quoted cells with a
  // comma inside one of them, and a last line without a line end.
  const MappingDocument document = MappingParser::parse(
      "old_name,new_name\r\nIMG 1.jpg, beach.jpg\r\n\"IMG 2.jpg\",\"sunset, late.jpg\"\r\nkeep.txt,keep.txt", MappingFormat::automatic);
  // Three entries from four lines: the header line is not counted as a mapping.
  ASSERT_EQ(document.entries.size(), 3u);

  // Windows checks are on, so the leading space of the first new name has to pass them too.
  const MappingPreview preview = MappingPreview::compute(files, document, true);
  EXPECT_TRUE(preview.diagnostics.empty());
  ASSERT_EQ(preview.rows.size(), 3u);
  EXPECT_EQ(preview.rows[0].intent.filename, " beach.jpg");  // cells are never trimmed
  EXPECT_EQ(preview.rows[1].intent.filename, "sunset, late.jpg");
  for (const PreviewRow& row : preview.rows) EXPECT_EQ(row.problem, std::nullopt);
  EXPECT_TRUE(preview.rows[0].changed());
  // A file mapped to its own name stays in the preview as a row without a problem, and changed()
  // is what tells it apart from a rename.
  EXPECT_FALSE(preview.rows[2].changed());
}

}  // namespace
}  // namespace velotrim
