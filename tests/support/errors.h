#pragma once

#include <functional>
#include <string>

#include "velotrim/error.h"

namespace velotrim::testing {

// The localized description of the core error that body throws, or "(no error)".
inline std::string messageOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& error) {
    return error.localizedDescription();
  }
  return "(no error)";
}

// The message of the RenameFailure that body throws, or "(no failure)"; any other error escapes,
// so a test that expects a refusal of the core's own checks sees a system error as a failure.
inline std::string failureOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const RenameFailure& failure) {
    return failure.message();
  }
  return "(no failure)";
}

}  // namespace velotrim::testing
