/*
 * Tests the spreadsheet parser in two halves. The first passes text to parse and expects either
 * the full list of entries or no entries and exactly one diagnostic, with the row where the
 * failing record starts. The second calls readText on real files, where a refusal arrives as a
 * thrown RenameFailure and a failed read as a SystemError. Text is checked for size first, then
 * encoding, then structure, and some rows break two of these to hold that order.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "velotrim/error.h"
#include "velotrim/mapping.h"

namespace velotrim {

// GoogleTest finds this through the namespace of MappingEntry. It must stay outside the unnamed
// namespace, where that lookup does not reach, or failures would not print the entry in this form.
void PrintTo(const MappingEntry& entry, std::ostream* out) {
  *out << "{" << entry.row << ", \"" << entry.oldName << "\", \"" << entry.newName << "\"}";
}

namespace {

const std::string kTooLarge = "The spreadsheet exceeds 4 MiB. Use a smaller UTF-8 CSV or TSV file.";
const std::string kEncoding = "Use UTF-8 CSV or TSV. This file uses an unsupported encoding.";
const std::string kEmpty = "Paste or open two columns: old filename and new filename.";
const std::string kThirdField = "Expected exactly two columns. Quote filenames containing the delimiter.";
const std::string kQuoteInside =
    "A quote inside an unquoted field is invalid. Quote the whole field and double embedded quotes.";
const std::string kAfterQuote = "Unexpected text after a closing quote. A delimiter or line ending must follow it.";
const std::string kNotClosed = "This quoted field is not closed.";
const std::string kColumns =
    "Expected exactly two columns: old filename and new filename. Choose the matching CSV or TSV format.";
const std::string kEmptyCell = "Both filename cells must contain a full filename, including its extension.";
const std::string kTooMany = "A spreadsheet can contain at most 5,000 mappings. Split it into separate batches.";
const std::string kNoEntry = "Add at least one mapping below the optional old_name,new_name header.";

// A row of nullopt means the problem belongs to the whole text and not to one record.
struct Failure {
  std::optional<int64_t> row;
  std::string message;
};

struct Case {
  std::string label;
  std::string text;
  MappingFormat format;
  std::vector<MappingEntry> entries;  // expected when failure is none
  std::optional<Failure> failure;
};

Case ok(std::string label, std::string text, std::vector<MappingEntry> entries,
        MappingFormat format = MappingFormat::automatic) {
  return {std::move(label), std::move(text), format, std::move(entries), std::nullopt};
}

Case bad(std::string label, std::string text, std::optional<int64_t> row, std::string message,
         MappingFormat format = MappingFormat::automatic) {
  return {std::move(label), std::move(text), format, {}, Failure{row, std::move(message)}};
}

// A failure must leave entries empty even when earlier rows were sound, so a caller gets no half
// list. The message streamed after the first check is evaluated only if that check fails, so
// front() is not called on an empty list.
void check(const Case& c) {
  SCOPED_TRACE(c.label);
  const MappingDocument document = MappingParser::parse(c.text, c.format);
  if (!c.failure) {
    EXPECT_TRUE(document.diagnostics.empty()) << document.diagnostics.front().message;
    EXPECT_EQ(document.entries, c.entries);
    return;
  }
  EXPECT_TRUE(document.entries.empty());
  ASSERT_EQ(document.diagnostics.size(), 1u);
  const MappingDiagnostic& diagnostic = document.diagnostics.front();
  EXPECT_EQ(diagnostic.row, c.failure->row);
  EXPECT_EQ(diagnostic.name, std::nullopt);
  EXPECT_EQ(diagnostic.message, c.failure->message);
}

TEST(MappingParserTest, HeaderRules) {
  // Rows are line numbers starting at 1 and the header counts as a line, so the first entry below
  // it is row 2. The header must match exactly, letter case included, and only on the first line;
  // further down the same text is an ordinary entry.
  const Case cases[] = {
      ok("header then entry", "old_name,new_name\na.txt,b.txt", {{2, "a.txt", "b.txt"}}),
      bad("header only", "old_name,new_name", std::nullopt, kNoEntry),
      bad("header and final line ending", "old_name,new_name\n", std::nullopt, kNoEntry),
      ok("header is case-sensitive", "Old_Name,New_Name\n", {{1, "Old_Name", "New_Name"}}),
      ok("quoted header", "\"old_name\",\"new_name\"\r\na,b", {{2, "a", "b"}}),
      ok("header on a later line is an entry", "a.txt,b.txt\nold_name,new_name",
         {{1, "a.txt", "b.txt"}, {2, "old_name", "new_name"}}),
      ok("second header is an entry", "old_name,new_name\nold_name,new_name",
         {{2, "old_name", "new_name"}}),
      bad("header with a third column", "old_name,new_name,notes\na,b", 1, kThirdField),
      ok("tab header", "old_name\tnew_name\na\tb", {{2, "a", "b"}}),
  };
  for (const Case& c : cases) check(c);
}

TEST(MappingParserTest, RecordsAndLineEndings) {
  // CR LF is one line ending, but LF CR is two, so "a,b\n\rc,d" has an empty record on row 2. One
  // line ending may close the last record; a second one makes an empty record with too few fields.
  // A third field is reported before empty cells, as ",," shows.
  const Case cases[] = {
      ok("one final line ending", "a.txt,b.txt\n", {{1, "a.txt", "b.txt"}}),
      bad("two final line endings", "a.txt,b.txt\n\n", 2, kColumns),
      bad("leading blank line", "\na.txt,b.txt", 1, kColumns),
      bad("blank line between", "a,b\n\nc,d", 2, kColumns),
      bad("one field", "a.txt", 1, kColumns),
      bad("lone line ending", "\r\n", 1, kColumns),
      ok("CR, CR LF and LF mixed", "a,b\rc,d\r\ne,f\ng,h",
         {{1, "a", "b"}, {2, "c", "d"}, {3, "e", "f"}, {4, "g", "h"}}),
      ok("final CR LF", "a,b\r\n", {{1, "a", "b"}}),
      bad("CR LF then CR LF", "a,b\r\n\r\n", 2, kColumns),
      bad("LF then CR is two line endings", "a,b\n\rc,d", 2, kColumns),
      bad("CR only, blank second line", "a,b\r\rc,d", 2, kColumns),
      ok("spaces stay in the names", " a.txt , b.txt ", {{1, " a.txt ", " b.txt "}}),
      bad("empty old name", ",b.txt", 1, kEmptyCell),
      bad("empty new name", "a.txt,\n", 1, kEmptyCell),
      bad("quoted empty cell", "x,y\n\"\",b.txt", 2, kEmptyCell),
      bad("empty cells after the header", "old_name,new_name\n,", 2, kEmptyCell),
      bad("three fields", "a,b,c", 1, kThirdField),
      bad("three fields on row 3", "a,b\r\nc,d\r\ne,f,", 3, kThirdField),
      bad("third field of an empty record", ",,", 1, kThirdField),
      ok("unicode cells", "caf\xC3\xA9.txt,\xE2\x9C\x93.txt", {{1, "caf\xC3\xA9.txt", "\xE2\x9C\x93.txt"}}),
      ok("second byte-order mark is text", "\xEF\xBB\xBF\xEF\xBB\xBF" "a,b", {{1, "\xEF\xBB\xBF" "a", "b"}}),
      ok("byte-order mark dropped", "\xEF\xBB\xBFold_name,new_name\na,b", {{2, "a", "b"}}),
  };
  for (const Case& c : cases) check(c);
}

TEST(MappingParserTest, Quotes) {
  const Case cases[] = {
      ok("delimiter inside quotes", "\"draft,1.pdf\",b.pdf", {{1, "draft,1.pdf", "b.pdf"}}),
      ok("doubled quote", "\"say \"\"hi\"\".txt\",b.txt", {{1, "say \"hi\".txt", "b.txt"}}),
      ok("both quoted", "\"a\",\"b\"\n", {{1, "a", "b"}}),
      ok("quoted CR LF stays and the next record starts two lines later", "\"line1\r\nline2\",b\nc,d",
         {{1, "line1\r\nline2", "b"}, {3, "c", "d"}}),
      ok("quoted CR alone counts a line", "\"x\ry\",b\rc,d", {{1, "x\ry", "b"}, {3, "c", "d"}}),
      ok("quoted LF LF counts two lines", "a,\"x\n\ny\"\nc,d", {{1, "a", "x\n\ny"}, {4, "c", "d"}}),
      bad("problem after a multi-line cell names its own start", "\"a\nb\",c\nd", 3, kColumns),
      bad("problem inside a multi-line record names its start", "x,y\n\"a\nb\",c,d", 2, kThirdField),
      bad("space before an opening quote", " \"a\",b", 1, kQuoteInside),
      bad("quote inside an unquoted field", "x,y\na\"b,c", 2, kQuoteInside),
      bad("space after a closing quote", "\"a\" ,b", 1, kAfterQuote),
      bad("text after a closing quote", "a,\"b\"c", 1, kAfterQuote),
      bad("not closed", "\"a,b", 1, kNotClosed),
      bad("not closed on row 2", "a,b\n\"c,d\ne", 2, kNotClosed),
      bad("lone opening quote", "a,\"", 1, kNotClosed),
      bad("ends after a doubled quote", "a,\"b\"\"", 1, kNotClosed),
  };
  for (const Case& c : cases) check(c);
}

TEST(MappingParserTest, Delimiters) {
  const MappingFormat csv = MappingFormat::csv;
  const MappingFormat tsv = MappingFormat::tsv;
  // Automatic picks TAB when one stands outside quotes in the first record, and a comma otherwise.
  // The scan must treat a doubled quote as text: in the third row, taking it for the end of the
  // cell would expose the TAB and split the record there. A fixed format makes the other delimiter
  // plain text.
  const Case cases[] = {
      ok("automatic picks TAB from the first line", "a\tb\nc\td", {{1, "a", "b"}, {2, "c", "d"}}),
      ok("automatic: TAB only inside quotes", "\"a\tb\",c", {{1, "a\tb", "c"}}),
      ok("automatic: TAB after an escaped quote inside quotes", "\"a\"\"\tb\",c", {{1, "a\"\tb", "c"}}),
      ok("automatic: TAB after a closed quoted cell", "\"a,b\"\tc", {{1, "a,b", "c"}}),
      bad("automatic: TAB only on the second line", "a,b\nc\td", 2, kColumns),
      ok("automatic: TAB in a multi-line quoted cell", "\"x\ny\tz\",b", {{1, "x\ny\tz", "b"}}),
      ok("automatic after a byte-order mark", "\xEF\xBB\xBF" "a\tb", {{1, "a", "b"}}),
      bad("csv: a TAB line is one field", "a\tb", 1, kColumns, csv),
      ok("csv: TAB is text", "a\tb,c", {{1, "a\tb", "c"}}, csv),
      bad("tsv: a comma line is one field", "a,b", 1, kColumns, tsv),
      ok("tsv: commas are text", "a,b\tc,d", {{1, "a,b", "c,d"}}, tsv),
      bad("tsv: three fields", "a\tb\tc", 1, kThirdField, tsv),
  };
  for (const Case& c : cases) check(c);
}

std::string rows(int count, bool header) {
  std::string text = header ? "old_name,new_name\n" : "";
  for (int i = 0; i < count; ++i) text += "f" + std::to_string(i) + ".txt,g" + std::to_string(i) + ".txt\n";
  return text;
}

TEST(MappingParserTest, Limits) {
  {
    // The limit counts mappings and not lines: 5,000 entries under a header end at row 5,001. One
    // more is reported at its own row, 5,001 without a header and 5,002 with one.
    const MappingDocument document = MappingParser::parse(rows(5'000, true), MappingFormat::automatic);
    ASSERT_EQ(document.entries.size(), 5'000u);
    EXPECT_TRUE(document.diagnostics.empty());
    EXPECT_EQ(document.entries.back(), (MappingEntry{5'001, "f4999.txt", "g4999.txt"}));
  }
  check(bad("5,001 entries", rows(5'001, false), 5'001, kTooMany));
  check(bad("5,001 entries after a header", rows(5'001, true), 5'002, kTooMany));

  const std::string exact = "a," + std::string(MappingParser::maximumBytes - 2, 'b');
  {
    const MappingDocument document = MappingParser::parse(exact, MappingFormat::csv);
    ASSERT_EQ(document.entries.size(), 1u);
    EXPECT_EQ(document.entries.front().newName.size(), MappingParser::maximumBytes - 2);
  }
  check(bad("one byte over", exact + "b", std::nullopt, kTooLarge));
  check(bad("over the limit before the encoding is looked at", std::string(MappingParser::maximumBytes + 1, '\xFF'),
            std::nullopt, kTooLarge));

  // The size is even. The outer two quotes open and close the cell and the rest pair up, which
  // leaves one field where two are needed. With one quote less, every quote after the first has a
  // partner and the cell stays open.
  const std::string quotes(MappingParser::maximumBytes, '"');
  check(bad("4 MiB of quotes: one quoted cell of quotes", quotes, 1, kColumns));
  check(bad("4 MiB less one of quotes: never closed", quotes.substr(1), 1, kNotClosed));
  check(bad("4 MiB of line endings", std::string(MappingParser::maximumBytes, '\r'), 1, kColumns));
}

TEST(MappingParserTest, EncodingAndEmptyText) {
  // Encoding is checked before structure: the last row also has an unclosed quote, but the
  // encoding is reported. No row is named even when the bad byte is on the second line.
  const Case cases[] = {
      bad("empty", "", std::nullopt, kEmpty),
      bad("byte-order mark alone", "\xEF\xBB\xBF", std::nullopt, kEmpty),
      bad("invalid byte on a later row", "a,b\n\xFF,c", std::nullopt, kEncoding),
      bad("overlong encoding", "a,\xC0\xAF", std::nullopt, kEncoding),
      bad("encoded surrogate", "a,\xED\xA0\x80", std::nullopt, kEncoding),
      bad("truncated sequence at the end", "a,b\xE2\x82", std::nullopt, kEncoding),
      bad("invalid before a structural problem", "\"a\xFF", std::nullopt, kEncoding),
  };
  for (const Case& c : cases) check(c);
}

TEST(MappingParserTest, FormatRawValuesAndDiagnosticIds) {
  for (MappingFormat format : allMappingFormats) {
    EXPECT_EQ(mappingFormatFromRawValue(rawValue(format)), format);
  }
  EXPECT_EQ(rawValue(MappingFormat::tsv), "tsv");
  EXPECT_EQ(mappingFormatFromRawValue("CSV"), std::nullopt);
  EXPECT_EQ(mappingFormatFromRawValue(""), std::nullopt);

  // A missing row becomes 0 and a missing name an empty string, so the id keeps three parts.
  EXPECT_EQ((MappingDiagnostic{std::nullopt, std::nullopt, "m"}).id(), "0||m");
  EXPECT_EQ((MappingDiagnostic{12, "a.jpg", "m"}).id(), "12|a.jpg|m");
}

// readText on real files.

const std::string kNotLocal = "Choose a local UTF-8 CSV or TSV file.";
const std::string kCannotOpen = "The spreadsheet could not be opened. Check its permissions.";
const std::string kNotRegular = "Choose a regular CSV or TSV file.";
const std::string kFileTooLarge = "The spreadsheet exceeds 4 MiB. Split it into smaller files.";

std::optional<std::string> readFailure(const Url& url) {
  try {
    MappingParser::readText(url);
  } catch (const RenameFailure& failure) {
    return failure.message();
  }
  return std::nullopt;
}

TEST(MappingReadTextTest, ReadsRegularFilesAndFollowsLinks) {
  testing::TempDir dir;
  const std::string text = "\xEF\xBB\xBFold_name,new_name\r\ncaf\xC3\xA9.txt,b.txt\r\n";
  dir.write("map.csv", text);
  dir.write("empty.csv", "");
  ASSERT_EQ(::symlink(dir.path("map.csv").c_str(), dir.path("link.csv").c_str()), 0);

  EXPECT_EQ(MappingParser::readText(dir.url("map.csv")), text);  // the byte-order mark is kept
  EXPECT_EQ(MappingParser::readText(dir.url("link.csv")), text);
  EXPECT_EQ(MappingParser::readText(dir.url("empty.csv")), "");

  const std::string exact(MappingParser::maximumBytes, 'a');
  dir.write("exact.csv", exact);
  EXPECT_EQ(MappingParser::readText(dir.url("exact.csv")), exact);
}

TEST(MappingReadTextTest, RefusesWhatIsNotALocalRegularUtf8File) {
  testing::TempDir dir;
  dir.mkdir("folder");
  ASSERT_EQ(::mkfifo(dir.path("pipe.csv").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.path("missing.csv").c_str(), dir.path("dangling.csv").c_str()), 0);
  dir.write("big.csv", std::string(MappingParser::maximumBytes + 1, 'a'));
  dir.write("latin1.csv", "caf\xE9.txt,b.txt\n");

  // A link is followed, so a dangling one reports the same as a missing file. /dev/null is refused
  // by its type, although it can be opened.
  const struct {
    Url url;
    std::string message;
  } cases[] = {
      {Url::other("https://example.com/map.csv"), kNotLocal},
      {dir.url("missing.csv"), kCannotOpen},
      {dir.url("dangling.csv"), kCannotOpen},
      {dir.url("pipe.csv"), kNotRegular},  // a FIFO without a writer: must not block
      {dir.folderUrl("folder"), kNotRegular},
      {Url::file("/dev/null"), kNotRegular},
      {dir.url("big.csv"), kFileTooLarge},
      {dir.url("latin1.csv"), kEncoding},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readFailure(c.url), c.message) << c.url.path();
  }
}

TEST(MappingReadTextTest, UnreadableFileCannotBeOpened) {
  testing::TempDir dir;
  testing::allowUnprivilegedAccess(dir);
  const std::string path = dir.write("secret.csv", "a,b\n");
  // Mode 0000 does not stop root, so the read has to run without privileges to fail.
  ASSERT_EQ(::chmod(path.c_str(), 0000), 0);
  const int status = testing::runUnprivileged([&] {
    return readFailure(Url::file(path)) == kCannotOpen ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

TEST(MappingReadTextTest, ReadErrorIsPassedOn) {
  // Reading a process's memory at offset 0 fails with EIO: a real read error on a file that
  // fstat calls regular.
  try {
    MappingParser::readText(Url::file("/proc/self/mem"));
    FAIL() << "no error";
  } catch (const SystemError& error) {
    EXPECT_EQ(error.code(), EIO);
    EXPECT_NE(error.localizedDescription().find("could not be read"), std::string::npos);
  }
}

// A process whose command line is larger than 4 MiB; its /proc cmdline file claims size 0,
// like a file that grows after fstat.
class BigCommandLine {
 public:
  // Starts a shell with a huge argument list and waits until exec has replaced the child. Two
  // pipes do the work: ready tells when that has happened, and input keeps the shell waiting.
  BigCommandLine() {
    int ready[2];
    int input[2];
    // Both pipes close on exec, which has two effects: ready reaches end of file for the parent at
    // that moment, and the shell keeps no writing end of input, so it can later see end of file.
    // dup2 makes descriptor 0 without that flag, so it survives.
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0) return;
    // One argument may not exceed 128 KiB on Linux, so the size comes from many of them: 45 of
    // 100,000 bytes are 4,500,000 bytes, above the 4,194,304 of 4 MiB.
    const std::string arg(100'000, 'x');
    pid_ = ::fork();
    if (pid_ == 0) {
      // The kernel allows arguments up to a quarter of the stack limit.
      struct rlimit stack {};
      ::getrlimit(RLIMIT_STACK, &stack);
      stack.rlim_cur = stack.rlim_max;
      ::setrlimit(RLIMIT_STACK, &stack);
      ::dup2(input[0], 0);
      // "read line" waits on standard input, which is the pipe, and so keeps the process and its
      // command line in place while the test runs.
      std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("read line")};
      for (int i = 0; i < 45; ++i) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv("/bin/sh", argv.data());
      ::_exit(127);
    }
    ::close(ready[1]);
    ::close(input[0]);
    writer_ = input[1];
    // The parent's own writing end of ready is closed by now; while it was open, the read below
    // could not reach end of file.
    char byte;
    // End of file on the pipe comes when exec closed it: the new command line is in place.
    while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
  }
  ~BigCommandLine() {
    // Closing the pipe comes first: it ends the shell's read, so the shell exits and waitpid can
    // collect it. In the other order the destructor would wait forever.
    if (writer_ >= 0) ::close(writer_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  std::string path() const { return "/proc/" + std::to_string(pid_) + "/cmdline"; }
  // Signal 0 sends nothing and reports whether the process can be signalled. pid_ is tested first
  // because kill(-1, 0) would address every process.
  bool running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

 private:
  // -1 marks what was not created, so the destructor works after a constructor that returned
  // early.
  pid_t pid_ = -1;
  int writer_ = -1;
};

TEST(MappingReadTextTest, FileLargerThanItsStatusClaimsIsRefused) {
  BigCommandLine process;
  ASSERT_TRUE(process.running());
  struct stat st {};
  ASSERT_EQ(::stat(process.path().c_str(), &st), 0);
  // The claimed size is within the limit, so a refusal must come from counting the bytes that are
  // read.
  ASSERT_LE(static_cast<uint64_t>(st.st_size), MappingParser::maximumBytes);
  EXPECT_EQ(readFailure(Url::file(process.path())), kFileTooLarge);
}

}  // namespace
}  // namespace velotrim
