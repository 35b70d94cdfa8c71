#pragma once

#include <string>
#include <utility>
#include <vector>

#include "velotrim/types.h"
#include "velotrim/url.h"

namespace velotrim::detail {

// Fills in the volume fields of identities examined during one task (a preview, an import, one
// move), with one fstatfs per device seen rather than one per file: a file on its folder's device
// is on its folder's volume. Only a file on another device than its folder (a bind mount onto a
// file) is asked on its own.
class Volumes {
 public:
  // The identity of the open folder or file `fd`.
  void stamp(FileIdentity& identity, int fd);
  // The identity of the entry `name` of the open folder `folderFd`.
  void stamp(FileIdentity& identity, int folderFd, const std::string& name);

 private:
  struct Seen {
    int32_t device;
    uint64_t type;
    uint64_t id;
  };
  const Seen* find(int32_t device) const;
  void remember(FileIdentity& identity, uint64_t type, uint64_t id);
  std::vector<Seen> seen_;
};

// FileSafety::record with the volumes of the task that asks.
std::pair<FileIdentity, FileIdentity> record(const Url& file, bool allowStaging, Volumes& volumes);

}  // namespace velotrim::detail
