/*
 * Checks the HTML page that records a rename batch, either as a draft preview or as a receipt of
 * finished work. Drafts are built from preview rows over files in a temporary folder, while the
 * receipt is filled in by hand. The finished page is then compared byte for byte with text
 * assembled here independently of the code under test. An intended change to the page's wording,
 * styles or spacing therefore has to be made in this copy too. Other tests look at single
 * properties of the page, or at the entries and counts behind it.
 */
#include "velotrim/rename_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace velotrim {
namespace {

using namespace std::chrono;
using testing::TempDir;

// 2026-03-04T05:06:07.890Z: the fraction must not show.
const system_clock::time_point kExportTime =
    sys_days{year{2026} / 3 / 4} + hours{5} + minutes{6} + seconds{7} + milliseconds{890};

// The document as the exported format defines it, piece by piece.
struct Expected {
  // Picks the variant. It switches the title, the introduction and the third column heading, and a
  // receipt also has no Windows paragraph.
  bool receipt = false;
  std::string batch{};  // " · Batch …" or empty
  std::string summary{};
  std::string windows{};  // "on" or "off"; unused for a receipt
  // Printed as given and not derived from rows, so a caller has to keep the two in step.
  size_t count = 0;
  // Finished HTML, inserted without escaping. Rows are joined by a line break, with none before
  // the first or after the last.
  std::string rows{};
};

// Concatenates the page in output order around the few parts that vary. The export time is a
// literal here, so the result matches only a page rendered with kExportTime.
std::string document(const Expected& e) {
  const std::string title = e.receipt ? "Completed rename receipt" : "Draft preview";
  std::string text;
  text +=
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width,initial-scale=1\">\n<meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">"
      "\n<title>Velotrim · ";
  text += title;
  text += "</title>\n<style>\n";
  text +=
      ":root{color-scheme:light}*{box-sizing:border-box}body{margin:0;background:#faf8f5;color:#24212e;"
      "font:15px/1.6 -apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif}main{max-width:1100px;"
      "margin:48px auto;padding:0 28px}.brand{color:#7149d8;font-weight:750;letter-spacing:.03em}"
      "h1{font-size:36px;line-height:1.15;letter-spacing:-.04em;margin:20px 0}p{max-width:850px}"
      ".summary{background:#efebf8;border-left:4px solid #7149d8;border-radius:8px;padding:16px 20px;"
      "margin:24px 0;font-weight:600}.table-wrap{overflow:auto;background:white;border:1px solid #e7e2eb;"
      "border-radius:12px}table{width:100%;border-collapse:collapse;text-align:left}caption{text-align:left;"
      "padding:18px;font-weight:650}th,td{padding:13px 16px;border-top:1px solid #eee8f0;vertical-align:top}"
      "th{background:#f2eef8;font-size:12px}.name{font-family:ui-monospace,SFMono-Regular,monospace;"
      "white-space:pre-wrap;overflow-wrap:anywhere;min-width:180px}footer{margin-top:28px;color:#696371;"
      "font-size:12px}.meta{color:#696371;font-size:12px}@media print{main{margin:0;padding:0}"
      "body{background:white}.table-wrap{overflow:visible}thead{display:table-header-group}"
      "tr{break-inside:avoid}h1{font-size:28px}}";
  text += "\n</style></head><body><main><div class=\"brand\">Velotrim</div><h1>";
  text += title;
  text += "</h1>\n<p>";
  text += e.receipt ? "This receipt records the most recent completed rename batch. Only renamed files are included; "
                      "unchanged files are omitted."
                    : "DRAFT \u2014 No rename is recorded by this preview. Proposed names can change. Resolve every "
                      "issue and confirm the batch in Velotrim before renaming.";
  text += "</p><p class=\"meta\">Exported ";
  // The 890 milliseconds of kExportTime are cut off: 07.890 is written as 07, not rounded up to
  // 08.
  text += "2026-03-04T05:06:07Z";
  text += e.batch;
  text += "</p>\n<div class=\"summary\">";
  text += e.summary;
  text += "</div>";
  if (!e.receipt) {
    text += "<p>Windows filename check: " + e.windows +
            ". This checks names only, not full destination paths, cloud-service policies or linked project "
            "references.</p>";
  }
  text += "\n<div class=\"table-wrap\"><table><caption>";
  text += std::to_string(e.count);
  text +=
      " filename records</caption><thead><tr><th scope=\"col\">#</th><th scope=\"col\">Before</th><th "
      "scope=\"col\">";
  text += e.receipt ? "After" : "Proposed";
  text += "</th><th scope=\"col\">Status</th></tr></thead><tbody>";
  text += e.rows;
  text +=
      "</tbody></table></div>\n<footer><p>This is a record, not a guarantee that files still have these "
      "names or remain in their original folders. Folder paths are omitted. Filenames may be sensitive; "
      "share deliberately. No file contents are included.</p><p>Renames happen in place. Velotrim does not "
      "update linked project references.</p></footer></main></body></html>";
  return text;
}

// Builds one table row and escapes nothing. Callers pass names already in their HTML form, so the
// expected escaping stays visible in each test.
std::string row(int number, const std::string& before, const std::string& after, const std::string& status) {
  return "<tr><td>" + std::to_string(number) + "</td><td class=\"name\">" + before + "</td><td class=\"name\">" +
         after + "</td><td>" + status + "</td></tr>";
}

// Real files in a real folder: a preview row needs a record made by the safety checks.
class RenameReportTest : public ::testing::Test {
 protected:
  // Makes one preview row for a file that exists under its current name. The proposed name is only
  // text and is never created, so it may hold slashes or be otherwise unusable. Without a problem
  // the row counts as changed or unchanged; with one it counts as blocked.
  PreviewRow previewRow(const std::string& current, const std::string& proposed,
                        std::optional<std::string> problem = std::nullopt) {
    // The file has to be written before the record is built from its path.
    dir_.write(current);
    return PreviewRow{RenameIntent{FileRecord(dir_.url(current)), proposed}, std::move(problem)};
  }

  // The test framework constructs a new fixture object for each test, so every test works with its
  // own TempDir.
  TempDir dir_;
};

TEST_F(RenameReportTest, DraftDocumentIsExact) {
  // One row for each outcome. The third has equal names and a problem, which shows that a problem
  // takes precedence over "Unchanged". The fourth holds characters that are special in HTML,
  // including text that already looks like an entity. The fifth proposes a path, which must not
  // reach the page.
  const std::vector<PreviewRow> rows = {
      previewRow("a.txt", "b.txt"),
      previewRow("keep.txt", "keep.txt"),
      previewRow("blocked.txt", "blocked.txt", "The filename is already used in this folder."),
      previewRow("Tom & Jerry <1>.txt", "it's \"q\" &lt;.txt"),
      previewRow("x.txt", "sub/y.txt", "Remove slashes, colons, or control characters."),
  };
  // The spreadsheet issue count and the Windows setting are passed in by the caller; they are not
  // worked out from the rows.
  const RenameReport report = RenameReport::draft(rows, 2, true);
  EXPECT_EQ(report.changedCount, 2);
  EXPECT_EQ(report.unchangedCount, 1);
  EXPECT_EQ(report.blockedCount, 2);
  EXPECT_FALSE(report.completed);
  EXPECT_FALSE(report.batchID.has_value());
  EXPECT_EQ(report.mappingIssues, 2);
  EXPECT_TRUE(report.checkWindows);
  ASSERT_EQ(report.entries.size(), 5u);
  // Entries hold the raw names. Escaping happens only when the page is rendered, as the expected
  // rows below show.
  EXPECT_EQ(report.entries[3], (RenameReport::Entry{"Tom & Jerry <1>.txt", "it's \"q\" &lt;.txt", "Proposed change"}));
  EXPECT_EQ(report.entries[4], (RenameReport::Entry{"x.txt", "[Invalid filename: path omitted]", "Needs attention"}));

  // In row 4 the ampersand of an existing "&lt;" is escaped again to "&amp;lt;", so a browser
  // displays the name exactly as it was typed.
  const std::string expected = document({
      .summary = "2 proposed changes \u00B7 1 unchanged \u00B7 2 files needing attention \u00B7 2 spreadsheet issues",
      .windows = "on",
      .count = 5,
      .rows = row(1, "a.txt", "b.txt", "Proposed change") + "\n" +
              row(2, "keep.txt", "keep.txt", "Unchanged") + "\n" +
              row(3, "blocked.txt", "blocked.txt", "Needs attention") + "\n" +
              row(4, "Tom &amp; Jerry &lt;1&gt;.txt", "it&#39;s &quot;q&quot; &amp;lt;.txt", "Proposed change") + "\n" +
              row(5, "x.txt", "[Invalid filename: path omitted]", "Needs attention"),
  });
  EXPECT_EQ(report.html(kExportTime), expected);
}

TEST_F(RenameReportTest, ReceiptDocumentIsExact) {
  // Parsed from lower case, yet the page has to show the identifier in upper case.
  const Uuid batch = *Uuid::parse("9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a");
  // A receipt has no preview rows behind it, so entries, count and status are set directly. Its
  // summary mentions renamed files only.
  RenameReport receipt{.entries = {{"IMG_1.JPG", "studio-north-001.JPG", "Renamed"},
                                   {"A&B.txt", "a-b.txt", "Renamed"}},
                       .changedCount = 2,
                       .completed = true,
                       .batchID = batch};
  const std::string expected = document({
      .receipt = true,
      .batch = " \u00B7 Batch 9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A",
      .summary = "2 renamed files",
      .count = 2,
      .rows = row(1, "IMG_1.JPG", "studio-north-001.JPG", "Renamed") + "\n" +
              row(2, "A&amp;B.txt", "a-b.txt", "Renamed"),
  });
  EXPECT_EQ(receipt.html(kExportTime), expected);
}

TEST_F(RenameReportTest, StyleSheetAndFrame) {
  const std::string html = RenameReport::draft({}, 0, false).html(kExportTime);
  const std::string open = "<style>\n";
  // Start lies just past the opening tag and its line break, and end just before the line break of
  // the closing tag, so the difference is the size of the style sheet alone, in bytes.
  const size_t start = html.find(open) + open.size();
  const size_t end = html.find("\n</style>");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(end - start, 1162u);
  // A reverse search limited to position 0 succeeds only if the page begins with this text.
  EXPECT_EQ(html.rfind("<!doctype html>\n", 0), 0u);
  EXPECT_TRUE(html.ends_with("</html>"));
  EXPECT_EQ(html.find("<script"), std::string::npos);

  // Exported now, in whole seconds of UTC.
  const std::string now = RenameReport::draft({}, 0, false).html();
  // The current time can't be predicted, so only its shape is checked: no fraction, and a closing
  // Z.
  EXPECT_TRUE(std::regex_search(now, std::regex("Exported \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</p>")));
}

TEST_F(RenameReportTest, EmptyAndSingleBatches) {
  // An empty batch still gives a full page, with zero counts and an empty table body.
  EXPECT_EQ(RenameReport::draft({}, 0, false).html(kExportTime),
            document({.summary = "0 proposed changes \u00B7 0 unchanged \u00B7 0 files needing attention \u00B7 0 "
                                 "spreadsheet issues",
                      .windows = "off",
                      .count = 0}));
  const std::string one = RenameReport::draft({previewRow("a.txt", "b.txt")}, 0, false).html(kExportTime);
  // The caption does not adapt to the singular: one row still reads "1 filename records".
  EXPECT_NE(one.find("<caption>1 filename records</caption>"), std::string::npos);
  EXPECT_EQ(one.find(" \u00B7 Batch "), std::string::npos);
}

// A proposed name that can't be shown is replaced by a placeholder, but status and counts come
// from the real name. Comparing the placeholder instead would turn the unchanged "back\slash.txt"
// into a proposed change.
TEST_F(RenameReportTest, PlaceholderKeepsTheRealNameForStatusAndCounts) {
  // The same visible name in two Unicode forms, one with a single code point for the accented
  // letter and one with a combining accent. The bytes differ, but the row must count as unchanged.
  const std::string precomposed = "Caf\xC3\xA9.txt";
  const std::string decomposed = "Cafe\xCC\x81.txt";
  const RenameReport report = RenameReport::draft(
      {
          previewRow("back\\slash.txt", "back\\slash.txt"),
          previewRow("plain.txt", "new\\name.txt"),
          previewRow("moved.txt", "../moved.txt", "Remove slashes, colons, or control characters."),
          previewRow(precomposed, decomposed),
          previewRow("case.txt", "CASE.txt"),
      },
      0, false);
  // The placeholder also appears where no problem was supplied, so hiding a name does not by
  // itself block the row. A difference in letter case alone is a real change.
  const std::vector<RenameReport::Entry> expected = {
      {"back\\slash.txt", "[Invalid filename: path omitted]", "Unchanged"},
      {"plain.txt", "[Invalid filename: path omitted]", "Proposed change"},
      {"moved.txt", "[Invalid filename: path omitted]", "Needs attention"},
      {precomposed, decomposed, "Unchanged"},
      {"case.txt", "CASE.txt", "Proposed change"},
  };
  EXPECT_EQ(report.entries, expected);
  EXPECT_EQ(report.changedCount, 2);
  EXPECT_EQ(report.unchangedCount, 2);
  EXPECT_EQ(report.blockedCount, 1);
}

}  // namespace
}  // namespace velotrim
