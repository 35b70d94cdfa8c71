#pragma once

#include <string>
#include <string_view>

#include "velotrim/error.h"

namespace velotrim::platform {

// The system's text for an error number, e.g. "File exists". Thread-safe.
std::string errorText(int errnum);

// The one place that turns an error number into an error: "<what>: <system text>."
SystemError systemError(int errnum, std::string_view what);

}  // namespace velotrim::platform
