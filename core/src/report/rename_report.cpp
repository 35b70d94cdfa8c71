/*
 * Produces a self-contained HTML page that lists filenames before and after a rename. For a
 * preview, draft first turns the rows into entries and tallies; html then joins the fixed pieces
 * below with those values, strictly in document order. The completed flag selects the receipt or
 * the draft wording throughout. Text from entries goes through appendEscaped, while the fixed
 * pieces are written raw because they are markup.
 */
#include "velotrim/rename_report.h"

#include <time.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace velotrim {
namespace {

// The fixed pieces of the exported document, in document order.
constexpr std::string_view kHead =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width,initial-scale=1\">\n<meta http-equiv=\"Content-Security-Policy\" "
    "content=\"default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action "
    "'none'\">\n<title>Velotrim · ";
constexpr std::string_view kAfterTitle = "</title>\n<style>\n";
// The sheet is embedded because the policy in kHead blocks every outside resource and allows only
// inline styles; a linked sheet or font would not load. In .name, pre-wrap keeps runs of spaces in
// a filename visible, which HTML would otherwise fold into one. The print rules repeat the table
// header on each page and avoid breaking a row across two.
constexpr std::string_view kStyleSheet =
    ":root{color-scheme:light}*{box-sizing:border-box}body{margin:0;background:#faf8f5;"
    "color:#24212e;font:15px/1.6 -apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif}"
    "main{max-width:1100px;margin:48px auto;padding:0 28px}.brand{color:#7149d8;font-weight:750;"
    "letter-spacing:.03em}h1{font-size:36px;line-height:1.15;letter-spacing:-.04em;margin:20px 0}"
    "p{max-width:850px}.summary{background:#efebf8;border-left:4px solid #7149d8;border-radius:8px;"
    "padding:16px 20px;margin:24px 0;font-weight:600}.table-wrap{overflow:auto;background:white;"
    "border:1px solid #e7e2eb;border-radius:12px}table{width:100%;border-collapse:collapse;"
    "text-align:left}caption{text-align:left;padding:18px;font-weight:650}th,td{padding:13px 16px;"
    "border-top:1px solid #eee8f0;vertical-align:top}th{background:#f2eef8;font-size:12px}"
    ".name{font-family:ui-monospace,SFMono-Regular,monospace;white-space:pre-wrap;"
    "overflow-wrap:anywhere;min-width:180px}footer{margin-top:28px;color:#696371;font-size:12px}"
    ".meta{color:#696371;font-size:12px}@media print{main{margin:0;padding:0}body{background:white}"
    ".table-wrap{overflow:visible}thead{display:table-header-group}tr{break-inside:avoid}"
    "h1{font-size:28px}}";
constexpr std::string_view kAfterStyle =
    "\n</style></head><body><main><div class=\"brand\">Velotrim</div><h1>";
constexpr std::string_view kAfterHeading = "</h1>\n<p>";
// html writes every entry it is given, so this sentence is true only when the completed report was
// filled without unchanged files.
constexpr std::string_view kReceiptLead =
    "This receipt records the most recent completed rename batch. Only renamed files are included; "
    "unchanged files are omitted.";
constexpr std::string_view kDraftLead =
    "DRAFT — No rename is recorded by this preview. Proposed names can change. Resolve every issue "
    "and confirm the batch in Velotrim before renaming.";
constexpr std::string_view kAfterLead = "</p><p class=\"meta\">Exported ";
constexpr std::string_view kAfterMeta = "</p>\n<div class=\"summary\">";
constexpr std::string_view kAfterSummary = "</div>";
constexpr std::string_view kWindowsStart = "<p>Windows filename check: ";
constexpr std::string_view kWindowsEnd =
    ". This checks names only, not full destination paths, cloud-service policies or linked "
    "project references.</p>";
constexpr std::string_view kTableStart = "\n<div class=\"table-wrap\"><table><caption>";
constexpr std::string_view kAfterCount =
    " filename records</caption><thead><tr><th scope=\"col\">#</th><th scope=\"col\">Before</th>"
    "<th scope=\"col\">";
constexpr std::string_view kAfterColumn = "</th><th scope=\"col\">Status</th></tr></thead><tbody>";
constexpr std::string_view kTail =
    "</tbody></table></div>\n<footer><p>This is a record, not a guarantee that files still have "
    "these names or remain in their original folders. Folder paths are omitted. Filenames may be "
    "sensitive; share deliberately. No file contents are included.</p><p>Renames happen in place. "
    "Velotrim does not update linked project references.</p></footer></main></body></html>";

// Stands in for the whole proposed name, not just its folder part, so nothing of a path shows.
constexpr std::string_view kPlaceholder = "[Invalid filename: path omitted]";

// One pass replacing each character by its entity gives the same text as replacing "&" first and
// then the other four: an inserted entity is never escaped again.
void appendEscaped(std::string& out, std::string_view text) {
  // Going byte by byte is fine for UTF-8: bytes of a multi-byte character are all 0x80 or above
  // and cannot equal one of these five. For example, "a<b&c" becomes "a&lt;b&amp;c".
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, whole seconds.
std::string internetTime(std::chrono::system_clock::time_point at) {
  // floor rounds towards the past, also before 1970: half a second before the epoch gives -1, that
  // is 23:59:59 on the day before, where truncation would give 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count();
  const time_t clock = static_cast<time_t>(seconds);
  struct tm utc {};
  // gmtime_r fills the caller's struct; plain gmtime shares one static result, which another
  // thread could overwrite.
  gmtime_r(&clock, &utc);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 print as 2000-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

}  // namespace

// Each row raises exactly one of the three tallies and adds one entry in the same order, so the
// row numbers on the page follow the preview.
RenameReport RenameReport::draft(const std::vector<PreviewRow>& rows, int64_t mappingIssues, bool checkWindows) {
  RenameReport report;
  report.entries.reserve(rows.size());
  for (const PreviewRow& row : rows) {
    const std::string& filename = row.intent.filename;
    // A separator in a proposed name would show a folder path in a document meant to be shared.
    const bool hasPath = filename.find_first_of("/\\") != std::string::npos;
    std::string state;
    // The problem is tested first: a row that changes its name but has a problem counts as
    // blocked, not as a proposed change.
    if (row.problem) {
      state = "Needs attention";
      ++report.blockedCount;
    } else if (!row.changed()) {
      state = "Unchanged";
      ++report.unchangedCount;
    } else {
      state = "Proposed change";
      ++report.changedCount;
    }
    // The placeholder depends only on the separators, not on the state. A backslash counts as one
    // too, although Linux allows it in a name, so "a\b" is also replaced.
    report.entries.push_back(
        Entry{row.intent.source.name(), hasPath ? std::string(kPlaceholder) : filename, std::move(state)});
  }
  report.completed = false;
  // Without a batch ID, html leaves out the "Batch" part of the export line.
  report.batchID = std::nullopt;
  report.mappingIssues = mappingIssues;
  report.checkWindows = checkWindows;
  return report;
}

// Reads the clock once and hands it on; the overload that takes the time gives the same text for
// the same report and time.
std::string RenameReport::html() const { return html(std::chrono::system_clock::now()); }

std::string RenameReport::html(std::chrono::system_clock::time_point exportedAt) const {
  const std::string_view title = completed ? "Completed rename receipt" : "Draft preview";
  std::string out;
  // A rough guess that saves reallocations; the string still grows if names are long.
  out.reserve(4096 + entries.size() * 160);
  out += kHead;
  // The title needs no escaping, as it is one of two literals above. It appears twice, in the
  // title element and in the heading.
  out += title;
  out += kAfterTitle;
  out += kStyleSheet;
  out += kAfterStyle;
  out += title;
  out += kAfterHeading;
  out += completed ? kReceiptLead : kDraftLead;
  out += kAfterLead;
  out += internetTime(exportedAt);
  if (batchID) {
    out += " · Batch ";
    out += batchID->string();
  }
  out += kAfterMeta;
  // The receipt's summary uses changedCount, while the table caption uses the number of entries.
  // Whoever fills a completed report must keep the two in step.
  if (completed) {
    out += std::to_string(changedCount);
    out += " renamed files";
  } else {
    out += std::to_string(changedCount);
    out += " proposed changes · ";
    out += std::to_string(unchangedCount);
    out += " unchanged · ";
    out += std::to_string(blockedCount);
    out += " files needing attention · ";
    out += std::to_string(mappingIssues);
    out += " spreadsheet issues";
  }
  out += kAfterSummary;
  if (!completed) {
    out += kWindowsStart;
    out += checkWindows ? "on" : "off";
    out += kWindowsEnd;
  }
  out += kTableStart;
  out += std::to_string(entries.size());
  out += kAfterCount;
  out += completed ? "After" : "Proposed";
  out += kAfterColumn;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Line breaks go between rows only, so an empty report has nothing between the table's opening
    // and kTail.
    if (i > 0) out += '\n';
    out += "<tr><td>";
    out += std::to_string(i + 1);
    out += "</td><td class=\"name\">";
    appendEscaped(out, entries[i].original);
    out += "</td><td class=\"name\">";
    appendEscaped(out, entries[i].proposed);
    out += "</td><td>";
    // The state is an ordinary string field that a caller can fill with any text, so it is escaped
    // like the names.
    appendEscaped(out, entries[i].state);
    out += "</td></tr>";
  }
  out += kTail;
  return out;
}

}  // namespace velotrim
