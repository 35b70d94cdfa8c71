#pragma once

#include "velotrim/types.h"

namespace velotrim::detail {

// Whether `found` is the file or folder whose identity was recorded as `recorded`, also when its
// volume was attached again since: Linux hands a loop image, a USB disk or a btrfs volume
// another device number at each mount, while the inode and the birth time stay. Without a known
// birth time (0, 0) the inode alone is too weak a proof across volumes, so the device must
// match too. Only recovery and undo, which must find a batch again after the volume came back,
// accept a changed device; every other check compares whole identities.
inline bool sameFileAcrossMounts(const FileIdentity& recorded, const FileIdentity& found) {
  if (recorded == found) return true;
  const bool birthKnown = recorded.birthSeconds != 0 || recorded.birthNanos != 0;
  return birthKnown && recorded.inode == found.inode && recorded.birthSeconds == found.birthSeconds &&
         recorded.birthNanos == found.birthNanos;
}

}  // namespace velotrim::detail
