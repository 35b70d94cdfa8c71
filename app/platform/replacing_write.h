#pragma once

#include <string_view>

#include "velotrim/url.h"

namespace velotrim::platform {

// Puts `content` at `destination` (a file URL) in one step: a temporary file created exclusively
// in the destination's folder receives all of it and is synced, then renamed over the
// destination's own name, and the folder is synced. Whatever stood at that name (a file, or a
// symbolic link, whose target is never opened) is replaced; a replaced regular file passes its
// read, write and execute permissions on (never set-user-ID, set-group-ID or sticky bits).
// Links in the folder's path are followed: that folder is the one the user chose.
//
// Throws SystemError ("The file “name” could not be saved: <reason>.") and then leaves the
// destination as it was and no temporary file behind. Main thread or any other; no state.
void writeReplacing(const Url& destination, std::string_view content);

}  // namespace velotrim::platform
