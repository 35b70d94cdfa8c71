#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velotrim/uuid.h"

namespace velotrim {

enum class NameCase { unchanged, lower, upper, title };
enum class NameSeparator { unchanged, hyphen, underscore, space };

inline constexpr std::array<NameCase, 4> allNameCases{NameCase::unchanged, NameCase::lower,
                                                      NameCase::upper, NameCase::title};
inline constexpr std::array<NameSeparator, 4> allNameSeparators{
    NameSeparator::unchanged, NameSeparator::hyphen, NameSeparator::underscore, NameSeparator::space};

std::string_view rawValue(NameCase value);
std::string_view rawValue(NameSeparator value);
// Exact and case-sensitive; any other text gives no value.
std::optional<NameCase> nameCaseFromRawValue(std::string_view raw);
std::optional<NameSeparator> nameSeparatorFromRawValue(std::string_view raw);
// Joins the words of a normalised name and stands in front of a sequence number.
char character(NameSeparator value);

// The naming rules of rules mode. Stores whatever the caller sets; clamping happens only when a
// name is formed.
struct RenameRules {
  std::string baseName{};
  std::string find{};
  std::string replacement{};
  std::string prefix{};
  std::string suffix{};
  NameCase nameCase = NameCase::unchanged;
  NameSeparator separator = NameSeparator::unchanged;
  bool sequence = false;
  int64_t sequenceStart = 1;
  int64_t sequencePadding = 3;

  // The proposed name for a file's current name at a 0-based batch position. Pure; never
  // refuses a name (the preview judges it).
  std::string filename(std::string_view currentName, int64_t index) const;

  // All ten fields; strings by canonical equivalence.
  friend bool operator==(const RenameRules& a, const RenameRules& b);
};

// A named rule set.
struct Recipe {
  Uuid id;
  std::string name{};
  std::string symbol{};
  RenameRules rules;

  // The three built-in recipes; their identifiers are fresh at every launch.
  static const std::vector<Recipe>& builtIn();
};

// The saved recipes' JSON form: an array of recipe objects, written compactly. Encoding throws
// RenameFailure only for a text that is not valid UTF-8. Decoding is strict and throws
// RenameFailure on text that is not JSON, a missing key, a wrong type, a bad UUID, an unknown raw
// value or an integer outside the signed 64-bit range; unknown keys are ignored.
std::string encodeRecipes(const std::vector<Recipe>& recipes);
std::vector<Recipe> decodeRecipes(std::string_view json);

}  // namespace velotrim
