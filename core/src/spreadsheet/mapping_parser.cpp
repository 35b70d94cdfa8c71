#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/filesystem.h"
#include "platform/system_error.h"
#include "platform/unicode.h"
#include "velotrim/error.h"
#include "velotrim/mapping.h"
#include "velotrim/unique_fd.h"

namespace velotrim {

std::string_view rawValue(MappingFormat value) {
  switch (value) {
    case MappingFormat::automatic:
      return "automatic";
    case MappingFormat::csv:
      return "csv";
    case MappingFormat::tsv:
      return "tsv";
  }
  return "automatic";
}

std::optional<MappingFormat> mappingFormatFromRawValue(std::string_view raw) {
  for (MappingFormat format : allMappingFormats) {
    if (rawValue(format) == raw) return format;
  }
  return std::nullopt;
}

std::string MappingDiagnostic::id() const {
  std::string text = std::to_string(row.value_or(0));
  text += '|';
  if (name) text += *name;
  text += '|';
  text += message;
  return text;
}

namespace {

const char kEncoding[] = "Use UTF-8 CSV or TSV. This file uses an unsupported encoding.";

// The machine below walks the UTF-8 code units of text that has already been checked as strict
// UTF-8. Every character it reacts to (quote, CR, LF, TAB, comma) is ASCII, and in valid UTF-8 an
// ASCII byte is always a whole scalar, never part of a longer one; every other byte is "any other
// scalar" and ends up in the cell unchanged. That is the same one pass with one scalar of
// look-ahead, without decoding four bytes per scalar into a copy of the text.
constexpr char kQuote = '"';
constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kTab = '\t';
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

MappingDocument failure(std::optional<int64_t> row, std::string message) {
  MappingDocument document;
  document.diagnostics.push_back(MappingDiagnostic{row, std::nullopt, std::move(message)});
  return document;
}

// Whether the first record holds a TAB outside quotes (a TAB in a quoted cell, or on a later
// line, does not count).
bool firstRecordHasTab(std::string_view text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kQuote) {
      if (quoted && i + 1 < text.size() && text[i + 1] == kQuote) {
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (!quoted) {
      if (c == kTab) return true;
      if (c == kCR || c == kLF) return false;
    }
  }
  return false;
}

// The record machine. The first problem ends the run; its row is the line on which the record
// being read started. Cells are copied out of the text in whole runs: an unquoted cell at once,
// a quoted one between its doubled quotes.
class RecordMachine {
 public:
  RecordMachine(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  MappingDocument run() {
    const std::string_view text = text_;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      const bool hasNext = i + 1 < text.size();
      if (state_ == State::quoted) {
        if (c == kQuote) {
          if (hasNext && text[i + 1] == kQuote) {
            field_.append(text.substr(runBegin_, i + 1 - runBegin_));  // one of the two quotes
            ++i;
            runBegin_ = i + 1;
          } else {
            field_.append(text.substr(runBegin_, i - runBegin_));
            state_ = State::afterQuote;
          }
        } else if (c == kCR) {
          if (hasNext && text[i + 1] == kLF) ++i;  // CR LF stays in the cell as one line break
          ++line_;
        } else if (c == kLF) {
          ++line_;
        }
        continue;
      }

      if (c == kCR || c == kLF) {
        if (!endRecord(i)) return failed();
        if (c == kCR && hasNext && text[i + 1] == kLF) ++i;
        ++line_;
        startRecord(i + 1);
      } else if (c == delimiter_) {
        closeField(i);
        if (fieldCount_ == 2) {
          return fail("Expected exactly two columns. Quote filenames containing the delimiter.");
        }
        state_ = State::fieldStart;
      } else if (c == kQuote) {
        if (state_ != State::fieldStart) {
          return fail(
              "A quote inside an unquoted field is invalid. Quote the whole field and double embedded "
              "quotes.");
        }
        field_.clear();
        runBegin_ = i + 1;
        state_ = State::quoted;
      } else if (state_ == State::afterQuote) {
        return fail("Unexpected text after a closing quote. A delimiter or line ending must follow it.");
      } else if (state_ == State::fieldStart) {
        runBegin_ = i;
        state_ = State::unquoted;
      }
    }

    if (state_ == State::quoted) return fail("This quoted field is not closed.");
    if (text.size() > recordBegin_ && !endRecord(text.size())) return failed();
    if (entries_.empty()) {
      return failure(std::nullopt, "Add at least one mapping below the optional old_name,new_name header.");
    }
    return MappingDocument{std::move(entries_), {}};
  }

 private:
  enum class State { fieldStart, unquoted, quoted, afterQuote };

  // Closes the field that ends before the code unit at `end`.
  void closeField(size_t end) {
    // A third field is refused as soon as its delimiter is seen, so two slots suffice.
    std::string& field = fields_[fieldCount_++];
    switch (state_) {
      case State::fieldStart:
        field.clear();
        break;
      case State::unquoted:
        field.assign(text_.substr(runBegin_, end - runBegin_));
        break;
      case State::quoted:
      case State::afterQuote:
        field = std::move(field_);
        field_.clear();
        break;
    }
  }

  void startRecord(size_t begin) {
    state_ = State::fieldStart;
    fieldCount_ = 0;
    recordStart_ = line_;
    recordBegin_ = begin;
  }

  // Closes the record that ends before the code unit at `end`; false (with problem_ set) when it
  // cannot be accepted.
  bool endRecord(size_t end) {
    closeField(end);
    if (fieldCount_ != 2) {
      problem_ =
          "Expected exactly two columns: old filename and new filename. Choose the matching CSV or TSV "
          "format.";
      return false;
    }
    if (!acceptedAny_ && fields_[0] == "old_name" && fields_[1] == "new_name") {
      acceptedAny_ = true;
      return true;
    }
    if (fields_[0].empty() || fields_[1].empty()) {
      problem_ = "Both filename cells must contain a full filename, including its extension.";
      return false;
    }
    if (static_cast<int64_t>(entries_.size()) >= MappingParser::maximumEntries) {
      problem_ = "A spreadsheet can contain at most 5,000 mappings. Split it into separate batches.";
      return false;
    }
    entries_.push_back(MappingEntry{recordStart_, std::move(fields_[0]), std::move(fields_[1])});
    acceptedAny_ = true;
    return true;
  }

  MappingDocument fail(std::string message) {
    problem_ = std::move(message);
    return failed();
  }
  MappingDocument failed() { return failure(recordStart_, std::move(problem_)); }

  const std::string_view text_;
  const char delimiter_;
  State state_ = State::fieldStart;
  size_t runBegin_ = 0;     // where the current cell's text (or its current run) begins
  size_t recordBegin_ = 0;  // where the current record begins
  std::string field_;       // a quoted cell, as far as it is read
  std::string fields_[2];
  int fieldCount_ = 0;
  int64_t line_ = 1;
  int64_t recordStart_ = 1;
  bool acceptedAny_ = false;
  std::vector<MappingEntry> entries_;
  std::string problem_;
};

std::string quoted(const std::string& name) { return "\xE2\x80\x9C" + name + "\xE2\x80\x9D"; }

}  // namespace

namespace MappingParser {

std::string readText(const Url& file) {
  if (!file.isFileURL()) throw RenameFailure("Choose a local UTF-8 CSV or TSV file.");
  // Non-blocking, so that a FIFO or a device named as a spreadsheet cannot hold the caller at
  // open; such files are refused right after by their type.
  UniqueFd fd(::open(file.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) throw RenameFailure("The spreadsheet could not be opened. Check its permissions.");

  const platform::StatResult stat = platform::statFd(fd.get());
  if (stat.error != 0 || !S_ISREG(stat.status.mode)) throw RenameFailure("Choose a regular CSV or TSV file.");
  const char kTooLarge[] = "The spreadsheet exceeds 4 MiB. Split it into smaller files.";
  if (stat.size > maximumBytes) throw RenameFailure(kTooLarge);

  // The size is only a claim (a file can grow, a kernel file reports 0): read one byte beyond
  // the limit at most, and refuse the text if that byte arrives.
  std::string text;
  text.resize(std::max<size_t>(stat.size, 4096) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (text.size() > maximumBytes) break;
      text.resize(std::min(text.size() * 2, maximumBytes + 1));
    }
    const ssize_t count = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw platform::systemError(errno, "The spreadsheet " + quoted(file.lastPathComponent()) + " could not be read");
    }
    if (count == 0) break;
    filled += static_cast<size_t>(count);
  }
  if (filled > maximumBytes) throw RenameFailure(kTooLarge);
  text.resize(filled);

  if (!unicode::isValidUtf8(text)) throw RenameFailure(kEncoding);
  return text;
}

MappingDocument parse(std::string_view bytes, MappingFormat format) {
  if (bytes.size() > maximumBytes) {
    return failure(std::nullopt, "The spreadsheet exceeds 4 MiB. Use a smaller UTF-8 CSV or TSV file.");
  }
  if (!unicode::isValidUtf8(bytes)) return failure(std::nullopt, kEncoding);

  std::string_view text = bytes;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (text.empty()) return failure(std::nullopt, "Paste or open two columns: old filename and new filename.");

  char delimiter = ',';
  if (format == MappingFormat::tsv || (format == MappingFormat::automatic && firstRecordHasTab(text))) {
    delimiter = kTab;
  }
  return RecordMachine(text, delimiter).run();
}

}  // namespace MappingParser
}  // namespace velotrim
