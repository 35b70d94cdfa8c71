#pragma once

#include "velotrim/types.h"

namespace velotrim::detail {

// The core's own way to make a FileRecord from identities it has just checked on disk, and to
// read the folder identity that stays inside the core.
struct FileRecordAccess {
  static FileRecord make(Url url, FileIdentity identity, FileIdentity parentIdentity) {
    return FileRecord(std::move(url), identity, parentIdentity);
  }
  static const FileIdentity& parentIdentity(const FileRecord& record) { return record.parentIdentity_; }
};

}  // namespace velotrim::detail
