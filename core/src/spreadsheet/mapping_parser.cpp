#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr char32_t kQuote = U'"';
constexpr char32_t kCR = U'\r';
constexpr char32_t kLF = U'\n';
constexpr char32_t kTab = U'\t';

MappingDocument failure(std::optional<int64_t> row, std::string message) {
  MappingDocument document;
  document.diagnostics.push_back(MappingDiagnostic{row, std::nullopt, std::move(message)});
  return document;
}

// Whether the first record holds a TAB outside quotes (a TAB in a quoted cell, or on a later
// line, does not count).
bool firstRecordHasTab(std::u32string_view text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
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

// The record machine: one pass over the scalars with one scalar of look-ahead. The first
// problem ends the run; its row is the line on which the record being read started.
class RecordMachine {
 public:
  explicit RecordMachine(char32_t delimiter) : delimiter_(delimiter) {}

  MappingDocument run(std::u32string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      const bool hasNext = i + 1 < text.size();
      inRecord_ = true;
      if (state_ == State::quoted) {
        if (c == kQuote) {
          if (hasNext && text[i + 1] == kQuote) {
            field_ += '"';
            ++i;
          } else {
            state_ = State::afterQuote;
          }
        } else if (c == kCR) {
          field_ += '\r';
          if (hasNext && text[i + 1] == kLF) {
            field_ += '\n';
            ++i;
          }
          ++line_;
        } else if (c == kLF) {
          field_ += '\n';
          ++line_;
        } else {
          unicode::appendUtf8(field_, c);
        }
        continue;
      }

      if (c == kCR || c == kLF) {
        if (c == kCR && hasNext && text[i + 1] == kLF) ++i;
        if (!endRecord()) return failed();
        ++line_;
        startRecord();
      } else if (c == delimiter_) {
        closeField();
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
        state_ = State::quoted;
      } else if (state_ == State::afterQuote) {
        return fail("Unexpected text after a closing quote. A delimiter or line ending must follow it.");
      } else {
        unicode::appendUtf8(field_, c);
        state_ = State::unquoted;
      }
    }

    if (state_ == State::quoted) return fail("This quoted field is not closed.");
    if (inRecord_ && !endRecord()) return failed();
    if (entries_.empty()) {
      return failure(std::nullopt, "Add at least one mapping below the optional old_name,new_name header.");
    }
    return MappingDocument{std::move(entries_), {}};
  }

 private:
  enum class State { fieldStart, unquoted, quoted, afterQuote };

  void closeField() {
    // A third field is refused as soon as its delimiter is seen, so two slots suffice.
    fields_[fieldCount_++] = std::move(field_);
    field_.clear();
  }

  void startRecord() {
    state_ = State::fieldStart;
    fieldCount_ = 0;
    recordStart_ = line_;
    inRecord_ = false;
  }

  // Closes the record; false (with problem_ set) when it cannot be accepted.
  bool endRecord() {
    closeField();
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

  const char32_t delimiter_;
  State state_ = State::fieldStart;
  std::string field_;
  std::string fields_[2];
  int fieldCount_ = 0;
  int64_t line_ = 1;
  int64_t recordStart_ = 1;
  bool inRecord_ = false;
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

  const std::u32string scalars = unicode::scalars(bytes);
  std::u32string_view text(scalars);
  if (!text.empty() && text.front() == U'\uFEFF') text.remove_prefix(1);
  if (text.empty()) return failure(std::nullopt, "Paste or open two columns: old filename and new filename.");

  char32_t delimiter = U',';
  if (format == MappingFormat::tsv || (format == MappingFormat::automatic && firstRecordHasTab(text))) {
    delimiter = kTab;
  }
  return RecordMachine(delimiter).run(text);
}

}  // namespace MappingParser
}  // namespace velotrim
