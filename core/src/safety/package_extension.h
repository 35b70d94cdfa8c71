#pragma once

#include "velotrim/url.h"

namespace velotrim::detail {

// Whether the item's extension (compared in lower case) is one of the bundle extensions. Linux
// marks no folder as a package, so this table is the whole test. Pure; no disk access.
bool hasPackageExtension(const Url& item);

}  // namespace velotrim::detail
