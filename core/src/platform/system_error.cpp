#include "platform/system_error.h"

#include <cstring>

namespace velotrim::platform {

std::string errorText(int errnum) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be the buffer.
  const char* text = ::strerror_r(errnum, buffer, sizeof buffer);
  return text ? std::string(text) : std::string("Unknown error ") + std::to_string(errnum);
}

SystemError systemError(int errnum, std::string_view what) {
  std::string description(what);
  description += ": ";
  description += errorText(errnum);
  description += ".";
  return SystemError(errnum, std::move(description));
}

}  // namespace velotrim::platform
