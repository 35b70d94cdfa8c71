/*
 * Supplies a built-in set of recipes and converts lists of recipes to JSON text and back. Encoding
 * builds an array of objects, with the rules nested in each, and serialises it at the end.
 * Decoding walks the same shape downwards from the list to the recipe to its rules, and fetches
 * each value through a helper that checks its presence and type. A fault found in the data goes to
 * fail(), which throws RenameFailure, so a caller gets a complete list or an exception. The keys
 * written by encodeRules and read by decodeRules must stay in step.
 */
#include <cstdint>
#include <limits>
#include <string>

#include "platform/json.h"
#include "velotrim/error.h"
#include "velotrim/rename_rules.h"

namespace velotrim {

using platform::Json;

const std::vector<Recipe>& Recipe::builtIn() {
  // Built on first use, once per process; the identifiers change at every launch.
  static const std::vector<Recipe> recipes = [] {
    // With lower case and hyphens, "Studio North" at index 0 gives the stem "studio-north-001".
    // The empty base name of "Web-friendly" keeps each file's own stem, and with its sequence off
    // the start and padding have no effect.
    auto rules = [](std::string baseName, bool sequence) {
      RenameRules made;
      made.baseName = std::move(baseName);
      made.nameCase = NameCase::lower;
      made.separator = NameSeparator::hyphen;
      made.sequence = sequence;
      made.sequenceStart = 1;
      made.sequencePadding = 3;
      return made;
    };
    return std::vector<Recipe>{
        {Uuid::random(), "Client handoff", "shippingbox", rules("Studio North", true)},
        {Uuid::random(), "Photo sequence", "camera", rules("Weekend Away", true)},
        {Uuid::random(), "Web-friendly", "globe", rules("", false)},
    };
  }();
  return recipes;
}

namespace {

Json encodeRules(const RenameRules& rules) {
  Json object = Json::object();
  object["baseName"] = rules.baseName;
  object["find"] = rules.find;
  object["replacement"] = rules.replacement;
  object["prefix"] = rules.prefix;
  object["suffix"] = rules.suffix;
  // Enumerations are stored as their raw text, not their number, so reordering the enumerators
  // does not change what a saved recipe means.
  object["nameCase"] = rawValue(rules.nameCase);
  object["separator"] = rawValue(rules.separator);
  object["sequence"] = rules.sequence;
  object["sequenceStart"] = rules.sequenceStart;
  object["sequencePadding"] = rules.sequencePadding;
  return object;
}

// Completes the sentence with a full stop, so details are passed without one. Being noreturn, it
// lets callers use a value straight after the check that guards it.
[[noreturn]] void fail(std::string_view detail) {
  throw RenameFailure("The saved recipes cannot be read: " + std::string(detail) + ".");
}

// The reference points into the object passed in and is valid only as long as that object lives.
// Keys that nobody asks for are ignored, but a key that is asked for has no default.
const Json& member(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) fail(std::string("the key \"") + key + "\" is missing");
  return *found;
}

std::string stringMember(const Json& object, const char* key) {
  const Json& value = member(object, key);
  if (!value.is_string()) fail(std::string("\"") + key + "\" is not a string");
  return value.get<std::string>();
}

bool boolMember(const Json& object, const char* key) {
  const Json& value = member(object, key);
  if (!value.is_boolean()) fail(std::string("\"") + key + "\" is not a boolean");
  return value.get<bool>();
}

// This test comes first because is_number_integer() is also true for unsigned values, and
// get<int64_t>() would wrap 9223372036854775808 to a negative number. A number written as 3.0 is
// parsed as floating point and refused.
int64_t integerMember(const Json& object, const char* key) {
  const Json& value = member(object, key);
  // A number beyond the signed 64-bit range is parsed as unsigned and does not fit.
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    fail(std::string("\"") + key + "\" is out of range");
  }
  if (!value.is_number_integer()) fail(std::string("\"") + key + "\" is not an integer");
  return value.get<int64_t>();
}

const Json& objectMember(const Json& object, const char* key) {
  const Json& value = member(object, key);
  if (!value.is_object()) fail(std::string("\"") + key + "\" is not an object");
  return value;
}

RenameRules decodeRules(const Json& object) {
  RenameRules rules;
  rules.baseName = stringMember(object, "baseName");
  rules.find = stringMember(object, "find");
  rules.replacement = stringMember(object, "replacement");
  rules.prefix = stringMember(object, "prefix");
  rules.suffix = stringMember(object, "suffix");
  std::optional<NameCase> nameCase = nameCaseFromRawValue(stringMember(object, "nameCase"));
  if (!nameCase) fail("\"nameCase\" has an unknown value");
  rules.nameCase = *nameCase;
  std::optional<NameSeparator> separator = nameSeparatorFromRawValue(stringMember(object, "separator"));
  if (!separator) fail("\"separator\" has an unknown value");
  rules.separator = *separator;
  rules.sequence = boolMember(object, "sequence");
  // Only the type and the 64-bit range are checked here. A negative start or a huge padding is
  // kept as it is and clamped when a number is formatted.
  rules.sequenceStart = integerMember(object, "sequenceStart");
  rules.sequencePadding = integerMember(object, "sequencePadding");
  return rules;
}

Recipe decodeRecipe(const Json& object) {
  if (!object.is_object()) fail("a recipe is not an object");
  std::optional<Uuid> id = Uuid::parse(stringMember(object, "id"));
  if (!id) fail("\"id\" is not a UUID");
  return Recipe{*id, stringMember(object, "name"), stringMember(object, "symbol"),
                decodeRules(objectMember(object, "rules"))};
}

}  // namespace

std::string encodeRecipes(const std::vector<Recipe>& recipes) {
  Json array = Json::array();
  for (const Recipe& recipe : recipes) {
    Json object = Json::object();
    object["id"] = recipe.id.string();
    object["name"] = recipe.name;
    object["symbol"] = recipe.symbol;
    object["rules"] = encodeRules(recipe.rules);
    array.push_back(std::move(object));
  }
  // Strings enter a Json value unchecked. Invalid UTF-8 shows up only when the array is
  // serialised, so the try is needed around this call.
  try {
    return platform::dumpCompact(array);
  } catch (const Json::exception&) {
    throw RenameFailure("The recipes cannot be saved because a text in them is not valid UTF-8.");
  }
}

// One bad recipe rejects the whole list. Empty input is not valid JSON and fails, while "[]" gives
// an empty list.
std::vector<Recipe> decodeRecipes(std::string_view json) {
  Json document;
  try {
    document = Json::parse(json);
  } catch (const Json::exception&) {
    fail("the data is not valid JSON");
  }
  if (!document.is_array()) fail("the data is not a list");
  std::vector<Recipe> recipes;
  recipes.reserve(document.size());
  for (const Json& element : document) recipes.push_back(decodeRecipe(element));
  return recipes;
}

}  // namespace velotrim
