#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velotrim/types.h"
#include "velotrim/uuid.h"

namespace velotrim {

// A draft preview of a batch or the receipt of the last completed batch, rendered as a
// standalone HTML document.
struct RenameReport {
  struct Entry {
    std::string original;
    std::string proposed;
    std::string state;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  std::vector<Entry> entries;
  int64_t changedCount = 0;
  int64_t unchangedCount = 0;
  int64_t blockedCount = 0;
  bool completed = false;
  std::optional<Uuid> batchID;
  int64_t mappingIssues = 0;
  bool checkWindows = false;

  static RenameReport draft(const std::vector<PreviewRow>& rows, int64_t mappingIssues, bool checkWindows);
  // The whole document, exported now.
  std::string html() const;
  std::string html(std::chrono::system_clock::time_point exportedAt) const;
};

}  // namespace velotrim
