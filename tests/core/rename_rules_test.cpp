/*
 * Checks how a set of rules turns a filename and its position in the batch into a new name, and
 * how recipes, which are named sets of rules, are stored as JSON. The naming tests are tables run
 * through one helper. Together they pin the order of the steps: split off the extension, apply the
 * base name, find and replace, add prefix and suffix, change the case, normalise separators,
 * append the number, and put the extension back. The recipe tests cover the built-in list, the
 * exact encoded text and the strictness of decoding.
 */
#include "velotrim/rename_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/json.h"
#include "velotrim/error.h"

namespace velotrim {
namespace {

using platform::Json;

// Fetches a built-in recipe by position, so reordering the list changes which rules the naming
// tables use. The reference stays valid because the list is made once for the process.
const RenameRules& clientHandoff() { return Recipe::builtIn()[0].rules; }
const RenameRules& webFriendly() { return Recipe::builtIn()[2].rules; }

// One table line: these rules, applied to the original name at this index, must give the expected
// name.
struct NamingCase {
  const char* label;
  RenameRules rules;
  std::string original;
  // Zero-based position in the batch, added to the sequence start: index 2 with the default start
  // of 1 gives number 3.
  int64_t index;
  std::string expected;
};

// Uses non-fatal checks, so one run reports every failing line of a table. The label, original
// name and index identify the line.
void expectNames(const std::vector<NamingCase>& cases) {
  for (const NamingCase& c : cases) {
    EXPECT_EQ(c.rules.filename(c.original, c.index), c.expected)
        << c.label << ": \"" << c.original << "\" at " << c.index;
  }
}

TEST(RenameRulesTest, WorkedExamples) {
  // With the client handoff rules at index 41, the base name "Studio North" replaces the stem and
  // becomes "studio-north"; 1 + 41 is 42, padded to three digits, and the untouched extension
  // gives "studio-north-042.JPG". In the hyphen cases, runs of separators collapse to one and
  // those at either end are dropped, so "--a__b  c-" becomes "a-b-c" and "___" becomes nothing.
  // Separators in the prefix and suffix are normalised as well, as "2024-report-final" shows.
  expectNames({
      {"defaults", {}, "IMG_0001.JPG", 0, "IMG_0001.JPG"},
      {"client handoff", clientHandoff(), "IMG_0001.JPG", 0, "studio-north-001.JPG"},
      {"client handoff", clientHandoff(), "IMG_0001.JPG", 41, "studio-north-042.JPG"},
      {"web-friendly", webFriendly(), "Summer Trip_final-copy.PNG", 7, "summer-trip-final-copy.PNG"},
      {"sequence", {.sequence = true}, "notes.txt", 2, "notes-003.txt"},
      {"sequence, space, padding 1",
       {.separator = NameSeparator::space, .sequence = true, .sequencePadding = 1}, "notes.txt", 9, "notes 10.txt"},
      {"sequence from 998", {.sequence = true, .sequenceStart = 998}, "a.txt", 5, "a-1003.txt"},
      {"start -4, padding 12", {.sequence = true, .sequenceStart = -4, .sequencePadding = 12}, "a.txt", 0,
       "a-000000000.txt"},
      {"index 7000", {.sequence = true}, "a.txt", 7000, "a-5001.txt"},
      {"find", {.find = "IMG", .replacement = "Photo"}, "IMG_IMG.jpg", 0, "Photo_Photo.jpg"},
      {"find is case-sensitive", {.find = "IMG", .replacement = "Photo"}, "img_1.jpg", 0, "img_1.jpg"},
      {"find skips the extension", {.find = "img"}, "photo.img", 0, "photo.img"},
      {"prefix, suffix, lower, hyphen",
       {.prefix = "2024 ", .suffix = " final", .nameCase = NameCase::lower, .separator = NameSeparator::hyphen},
       "Report.DOCX", 0, "2024-report-final.DOCX"},
      {"upper", {.nameCase = NameCase::upper}, "archive.tar.gz", 0, "ARCHIVE.TAR.gz"},
      {"hyphen runs", {.separator = NameSeparator::hyphen}, "--a__b  c-.txt", 0, "a-b-c.txt"},
      {"hyphen keeps periods", {.separator = NameSeparator::hyphen}, "a.b c.txt", 0, "a.b-c.txt"},
      {"hyphen empties", {.separator = NameSeparator::hyphen}, "___.txt", 0, ".txt"},
      {"title, hyphen", {.nameCase = NameCase::title, .separator = NameSeparator::hyphen}, "my file.txt", 0,
       "My-File.txt"},
      {"web-friendly, no extension", webFriendly(), "README", 0, "readme"},
      {"web-friendly, dot name", webFriendly(), ".env", 0, ".env"},
  });
}

TEST(RenameRulesTest, ExtensionIsSplitOffOnceAndKeptAsItIs) {
  // The split is at the last period, unless that period begins or ends the name; then the whole
  // name is the stem. A base name of one space counts as set, since only an empty one keeps the
  // old stem. It can then be normalised away, and for a name without an extension the result is an
  // empty string, which the rules return without complaint.
  expectNames({
      {"upper", {.nameCase = NameCase::upper}, "Photo.JpG", 0, "PHOTO.JpG"},
      {"lower", {.nameCase = NameCase::lower}, "Photo.JpG", 0, "photo.JpG"},
      {"title", {.nameCase = NameCase::title}, "my photo.JpG", 0, "My Photo.JpG"},
      {"last extension only", {.suffix = "-x"}, "archive.tar.gz", 0, "archive.tar-x.gz"},
      {"dot name has no extension", {.prefix = "x"}, ".env", 0, "x.env"},
      {"dot name keeps its period", {.suffix = "_1"}, ".env", 0, ".env_1"},
      {"base name replaces the stem only", {.baseName = "New"}, "old.name.txt", 0, "New.txt"},
      {"final period stays in the stem", {}, "name.", 0, "name."},
      {"two final periods stay", {}, "name..", 0, "name.."},
      {"final period, sequence", {.sequence = true}, "name.", 0, "name.-001"},
      {"blank base name", {.baseName = " "}, "a.txt", 0, " .txt"},
      {"blank base name, hyphen", {.baseName = " ", .separator = NameSeparator::hyphen}, "a.txt", 0, ".txt"},
      {"blank base name, no extension", {.baseName = " ", .separator = NameSeparator::underscore}, "README", 0, ""},
  });
}

// Matching compares the text as stored, without Unicode normalisation. That differs from the
// equality of rules, where both forms of the accented name are equal.
TEST(RenameRulesTest, FindIsLiteralCaseSensitiveAndOnlyInTheStem) {
  const std::string precomposed = "Caf\xC3\xA9";
  const std::string decomposed = "Cafe\xCC\x81";
  // Matches are taken from left to right without overlap: "aa" in "aaa" is replaced once and
  // leaves the last "a". Scanning resumes after the inserted text, so replacing "a" by "aa" ends.
  // Replacement comes before prefix and suffix, which is why "IMG" survives there, and before the
  // case change: "AB ab" becomes "AB X" and then "ab x", whereas lowering first would have matched
  // both words.
  expectNames({
      {"periods in the stem", {.find = ".", .replacement = "_"}, "a.b.c.txt", 0, "a_b_c.txt"},
      {"no pattern syntax", {.find = "a*", .replacement = "x"}, "a*b aab.txt", 0, "xb aab.txt"},
      {"non-overlapping from the start", {.find = "aa", .replacement = "X"}, "aaa.txt", 0, "Xa.txt"},
      {"replacement is not rescanned", {.find = "a", .replacement = "aa"}, "aba.txt", 0, "aabaa.txt"},
      {"empty replacement deletes", {.find = " copy"}, "shot copy copy.png", 0, "shot.png"},
      {"inside the base name", {.baseName = "IMG set", .find = "IMG", .replacement = "Photo"}, "x.jpg", 0,
       "Photo set.jpg"},
      {"not in prefix or suffix", {.find = "IMG", .replacement = "P", .prefix = "IMG ", .suffix = " IMG"},
       "IMG.jpg", 0, "IMG P IMG.jpg"},
      {"before the letter case", {.find = "ab", .replacement = "X", .nameCase = NameCase::lower}, "AB ab.txt", 0,
       "ab x.txt"},
      {"no normalisation", {.find = precomposed, .replacement = "Tea"}, decomposed + ".txt", 0,
       decomposed + ".txt"},
      {"same form matches", {.find = decomposed, .replacement = "Tea"}, decomposed + " 1.txt", 0, "Tea 1.txt"},
  });
}

TEST(RenameRulesTest, CaseAndSeparatorsFollowUnicode) {
  // Case mapping may change the length, as when one sharp s becomes "SS". Title case runs before
  // separators are normalised and starts a word only after white space: "my_file name" becomes
  // "My_file Name" and then "My_file_Name". Invalid bytes pass through while the text around them
  // is still converted. Some literals are split in two because a hex escape takes in every hex
  // digit that follows, so a letter such as "c" would otherwise become part of it.
  expectNames({
      {"full upper mapping", {.nameCase = NameCase::upper}, "stra\xC3\x9F" "e.txt", 0, "STRASSE.txt"},
      {"lower outside ASCII", {.nameCase = NameCase::lower}, "\xC3\x84RGER.TXT", 0, "\xC3\xA4rger.TXT"},
      {"title lowers the rest", {.nameCase = NameCase::title}, "hELLO wORLD.txt", 0, "Hello World.txt"},
      {"title words end at white space only", {.nameCase = NameCase::title}, "one-two three.txt", 0,
       "One-two Three.txt"},
      {"title sees words before normalising",
       {.nameCase = NameCase::title, .separator = NameSeparator::underscore}, "my_file name.txt", 0,
       "My_file_Name.txt"},
      {"other white space", {.separator = NameSeparator::underscore},
       "a\tb\xC2\xA0" "c\xE3\x80\x80" "d\xE2\x80\xA8" "e\xC2\x85" "f\ng.txt", 0, "a_b_c_d_e_f_g.txt"},
      {"other punctuation stays", {.separator = NameSeparator::space}, "a+b,c-d.txt", 0, "a+b,c d.txt"},
      {"sequence is never split", {.separator = NameSeparator::hyphen, .sequence = true}, "a b.txt", 0,
       "a-b-001.txt"},
      {"bytes that are not UTF-8 stay", {.nameCase = NameCase::upper, .separator = NameSeparator::hyphen},
       "bad\xFF name.txt", 0, "BAD\xFF-NAME.txt"},
  });
}

// Start, index and padding are each limited before use: start to 0 through 999999999, index to 0
// through 5000, padding to 1 through 9. Limiting the parts first keeps the addition from
// overflowing.
TEST(RenameRulesTest, SequenceNumbersAreClamped) {
  // With both start and index at the largest integer, the number is 999999999 + 5000 = 1000004999,
  // so the sum itself is not limited again. Padding is a minimum width: 5000 with padding 2 keeps
  // all four digits. The number is joined on after separators are normalised, so "--" shrinks to
  // nothing and the joining hyphen in "-001" remains.
  expectNames({
      {"lowest number", {.sequence = true, .sequenceStart = INT64_MIN, .sequencePadding = 1}, "a", -7, "a-0"},
      {"highest number", {.sequence = true, .sequenceStart = INT64_MAX}, "a", INT64_MAX, "a-1000004999"},
      {"start at the top", {.sequence = true, .sequenceStart = 999'999'999}, "a", 0, "a-999999999"},
      {"start above the top", {.sequence = true, .sequenceStart = 1'000'000'000}, "a", 1, "a-1000000000"},
      {"index 5000", {.sequence = true}, "a", 5000, "a-5001"},
      {"index 5001 numbers like 5000", {.sequence = true}, "a", 5001, "a-5001"},
      {"padding 0", {.sequence = true, .sequencePadding = 0}, "a", 0, "a-1"},
      {"padding negative", {.sequence = true, .sequencePadding = -3}, "a", 0, "a-1"},
      {"padding 9", {.sequence = true, .sequencePadding = 9}, "a", 0, "a-000000001"},
      {"padding above 9", {.sequence = true, .sequencePadding = INT64_MAX}, "a", 0, "a-000000001"},
      {"longer number written in full", {.sequence = true, .sequencePadding = 2}, "a", 4999, "a-5000"},
      {"unchanged separator joins with -", {.sequence = true}, "a b.txt", 0, "a b-001.txt"},
      {"underscore", {.separator = NameSeparator::underscore, .sequence = true}, "a", 0, "a_001"},
      {"empty name still numbered", {.separator = NameSeparator::hyphen, .sequence = true}, "--.txt", 0,
       "-001.txt"},
  });
}

TEST(RenameRulesTest, EqualityComparesAllFieldsByCanonicalEquivalence) {
  const std::string precomposed = "Caf\xC3\xA9";
  const std::string decomposed = "Cafe\xCC\x81";
  EXPECT_EQ(RenameRules{}, RenameRules{});
  // The two forms have different bytes but are canonically equivalent, so rules holding them must
  // compare equal.
  EXPECT_EQ((RenameRules{.baseName = precomposed, .suffix = precomposed}),
            (RenameRules{.baseName = decomposed, .suffix = decomposed}));
  EXPECT_EQ(Recipe::builtIn()[0].rules, Recipe::builtIn()[0].rules);
  EXPECT_NE(Recipe::builtIn()[0].rules, Recipe::builtIn()[1].rules);

  // Each edit changes a single field to a value other than its starting one. A new field needs an
  // entry here, or this test can't notice that equality ignores it.
  const std::vector<std::pair<const char*, std::function<void(RenameRules&)>>> edits = {
      {"baseName", [](RenameRules& r) { r.baseName = "x"; }},
      {"find", [](RenameRules& r) { r.find = "x"; }},
      {"replacement", [](RenameRules& r) { r.replacement = "x"; }},
      {"prefix", [](RenameRules& r) { r.prefix = "y"; }},
      {"suffix", [](RenameRules& r) { r.suffix = "x"; }},
      {"nameCase", [](RenameRules& r) { r.nameCase = NameCase::title; }},
      {"separator", [](RenameRules& r) { r.separator = NameSeparator::space; }},
      {"sequence", [](RenameRules& r) { r.sequence = true; }},
      {"sequenceStart", [](RenameRules& r) { r.sequenceStart = 2; }},
      {"sequencePadding", [](RenameRules& r) { r.sequencePadding = 4; }},
      {"letter case of a text", [](RenameRules& r) { r.prefix = "X"; }},
  };
  for (const auto& [label, edit] : edits) {
    // Both sides start with the prefix "x" so that the last edit, to "X", differs in letter case
    // alone.
    RenameRules edited{.prefix = "x"};
    RenameRules base{.prefix = "x"};
    edit(edited);
    EXPECT_NE(edited, base) << label;
  }
}

TEST(RenameRulesTest, RawValuesAndSeparatorCharacters) {
  // These strings also appear in encoded recipes, so changing one would make recipes already
  // stored unreadable. They are paired with the enum values by position.
  const std::vector<std::string> cases = {"unchanged", "lower", "upper", "title"};
  for (size_t i = 0; i < allNameCases.size(); ++i) {
    EXPECT_EQ(rawValue(allNameCases[i]), cases[i]);
    EXPECT_EQ(nameCaseFromRawValue(cases[i]), allNameCases[i]);
  }
  const std::vector<std::string> separators = {"unchanged", "hyphen", "underscore", "space"};
  // Unchanged and hyphen share the "-" character. That is why a sequence number is joined with a
  // hyphen even when separators are left alone.
  const std::string characters = "--_ ";
  for (size_t i = 0; i < allNameSeparators.size(); ++i) {
    EXPECT_EQ(rawValue(allNameSeparators[i]), separators[i]);
    EXPECT_EQ(nameSeparatorFromRawValue(separators[i]), allNameSeparators[i]);
    EXPECT_EQ(character(allNameSeparators[i]), characters[i]);
  }
  // Lookup is exact: other letter case, surrounding spaces, the empty string and unknown words all
  // give no value instead of a default.
  for (const char* other : {"Lower", "UPPER", " title", "", "dash", "unchanged "}) {
    EXPECT_EQ(nameCaseFromRawValue(other), std::nullopt) << other;
    EXPECT_EQ(nameSeparatorFromRawValue(other), std::nullopt) << other;
  }
}

TEST(RecipeTest, BuiltInRecipesAreFixedForTheProcess) {
  const std::vector<Recipe>& builtIn = Recipe::builtIn();
  // A fatal check, because the loop below indexes three entries.
  ASSERT_EQ(builtIn.size(), 3u);
  struct Expected {
    const char* name;
    const char* symbol;
    const char* baseName;
    bool sequence;
  };
  const Expected expected[] = {{"Client handoff", "shippingbox", "Studio North", true},
                               {"Photo sequence", "camera", "Weekend Away", true},
                               {"Web-friendly", "globe", "", false}};
  std::set<std::string> ids;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(builtIn[i].name, expected[i].name);
    EXPECT_EQ(builtIn[i].symbol, expected[i].symbol);
    // Fields not named here keep their defaults, so this also pins empty find, replacement, prefix
    // and suffix texts and the default numbering.
    EXPECT_EQ(builtIn[i].rules, (RenameRules{.baseName = expected[i].baseName, .nameCase = NameCase::lower,
                                             .separator = NameSeparator::hyphen, .sequence = expected[i].sequence}))
        << expected[i].name;
    ids.insert(builtIn[i].id.string());
  }
  EXPECT_EQ(ids.size(), 3u);

  // Every thread sees the same list, made once.
  std::vector<const std::vector<Recipe>*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &Recipe::builtIn(); });
  for (auto& thread : threads) thread.join();
  // Compares addresses, not contents: an equal copy made for one thread would fail.
  for (const auto* list : seen) EXPECT_EQ(list, &builtIn);
  EXPECT_EQ(Recipe::builtIn()[0].id, builtIn[0].id);
}

// Every rule field differs from its default and the texts differ from one another, so a field that
// is dropped or swapped shows up. The start of -4 and padding of 12 lie outside the limits used
// for naming, which shows that storage keeps the values as given. The name holds quotes, a slash
// and accented letters to exercise escaping.
Recipe sampleRecipe() {
  return Recipe{*Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "Tom's \"best\" / \xC3\xA9t\xC3\xA9", "star",
                RenameRules{.baseName = "B", .find = "f", .replacement = "r", .prefix = "p", .suffix = "s",
                            .nameCase = NameCase::title, .separator = NameSeparator::space, .sequence = true,
                            .sequenceStart = -4, .sequencePadding = 12}};
}

TEST(RecipeTest, EncodesCompactlyAndRoundTrips) {
  const std::string encoded = encodeRecipes({sampleRecipe()});
  // Pins the exact bytes: no white space, keys in a fixed order, the identifier in upper case,
  // slashes escaped as "\/", and accented letters written as plain UTF-8.
  EXPECT_EQ(encoded,
            "[{\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\",\"name\":\"Tom's \\\"best\\\" \\/ \xC3\xA9t\xC3\xA9\","
            "\"symbol\":\"star\",\"rules\":{\"baseName\":\"B\",\"find\":\"f\",\"replacement\":\"r\",\"prefix\":\"p\","
            "\"suffix\":\"s\",\"nameCase\":\"title\",\"separator\":\"space\",\"sequence\":true,"
            "\"sequenceStart\":-4,\"sequencePadding\":12}}]");

  // A copy, so adding the sample leaves the shared built-in list alone.
  std::vector<Recipe> originals = Recipe::builtIn();
  originals.push_back(sampleRecipe());
  const std::vector<Recipe> decoded = decodeRecipes(encodeRecipes(originals));
  ASSERT_EQ(decoded.size(), originals.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i].id, originals[i].id);
    EXPECT_EQ(decoded[i].name, originals[i].name);
    EXPECT_EQ(decoded[i].symbol, originals[i].symbol);
    EXPECT_EQ(decoded[i].rules, originals[i].rules);
    EXPECT_EQ(decoded[i].rules.sequenceStart, originals[i].rules.sequenceStart);
  }
  EXPECT_EQ(encodeRecipes({}), "[]");
  EXPECT_TRUE(decodeRecipes("[]").empty());
  // A name that is not valid UTF-8 can't be written as JSON text, so encoding throws instead of
  // altering the name.
  EXPECT_THROW(encodeRecipes({Recipe{Uuid::random(), "bad\xFF", "star", {}}}), RenameFailure);
}

// Each case edits a valid list and states whether it may still be decoded. Unknown keys, key order
// and the letter case of the identifier are tolerated. A missing key, a wrong type or an unknown
// enum value is an error and is not filled in with a default.
TEST(RecipeTest, DecodingIsStrict) {
  const Json valid = Json::parse(encodeRecipes({sampleRecipe()}));
  struct Case {
    const char* label;
    std::function<void(Json&)> edit;  // applied to the array holding one valid recipe
    bool accepted;
  };
  // The case beyond int64 uses 2 to the power 63, one more than the largest signed value, which
  // must be refused and not wrap round to a negative number.
  const Case cases[] = {
      {"unchanged", [](Json&) {}, true},
      {"extra keys ignored",
       [](Json& a) {
         a[0]["colour"] = "red";
         a[0]["rules"]["regex"] = true;
       },
       true},
      {"keys in another order",
       [](Json& a) {
         Json rules = a[0]["rules"];
         Json reordered = Json::object();
         // Walks the keys from last to first and inserts them again in that order.
         for (auto it = rules.rbegin(); it != rules.rend(); ++it) reordered[it.key()] = it.value();
         a[0].erase("rules");
         a[0]["rules"] = reordered;
       },
       true},
      {"lower-case id", [](Json& a) { a[0]["id"] = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"; }, true},
      {"missing sequencePadding", [](Json& a) { a[0]["rules"].erase("sequencePadding"); }, false},
      {"missing id", [](Json& a) { a[0].erase("id"); }, false},
      {"missing symbol", [](Json& a) { a[0].erase("symbol"); }, false},
      {"missing rules", [](Json& a) { a[0].erase("rules"); }, false},
      {"missing find", [](Json& a) { a[0]["rules"].erase("find"); }, false},
      {"nameCase Lower", [](Json& a) { a[0]["rules"]["nameCase"] = "Lower"; }, false},
      {"separator dash", [](Json& a) { a[0]["rules"]["separator"] = "dash"; }, false},
      {"bad id", [](Json& a) { a[0]["id"] = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4"; }, false},
      {"id not a string", [](Json& a) { a[0]["id"] = 7; }, false},
      {"sequence as text", [](Json& a) { a[0]["rules"]["sequence"] = "true"; }, false},
      {"sequence as number", [](Json& a) { a[0]["rules"]["sequence"] = 1; }, false},
      {"baseName null", [](Json& a) { a[0]["rules"]["baseName"] = nullptr; }, false},
      {"sequenceStart as text", [](Json& a) { a[0]["rules"]["sequenceStart"] = "1"; }, false},
      {"sequenceStart fractional", [](Json& a) { a[0]["rules"]["sequenceStart"] = 1.5; }, false},
      {"sequenceStart beyond int64", [](Json& a) { a[0]["rules"]["sequenceStart"] = uint64_t{1} << 63; }, false},
      {"rules not an object", [](Json& a) { a[0]["rules"] = Json::array(); }, false},
      {"recipe not an object", [](Json& a) { a.push_back("recipe"); }, false},
      {"one bad among good", [](Json& a) {
         // The first recipe stays valid and only the second is spoiled. One bad entry rejects the
         // whole list, so no partial result is returned.
         a.push_back(a[0]);
         a[1]["rules"]["nameCase"] = "Title";
       }, false},
      {"not a list", [](Json& a) { a = a[0]; }, false},
  };
  for (const Case& c : cases) {
    // Every case edits its own copy, so no edit carries over to the next.
    Json edited = valid;
    c.edit(edited);
    // Turned back into text so that the case passes through the parser as well as the field
    // checks.
    const std::string text = edited.dump();
    if (c.accepted) {
      std::vector<Recipe> decoded;
      EXPECT_NO_THROW(decoded = decodeRecipes(text)) << c.label;
      // Stops before element 0 is read if decoding threw and left the list empty.
      ASSERT_EQ(decoded.size(), 1u) << c.label;
      // Accepted variants must decode to exactly the sample, so ignored keys leave no trace.
      EXPECT_EQ(decoded[0].rules, sampleRecipe().rules) << c.label;
      EXPECT_EQ(decoded[0].id, sampleRecipe().id) << c.label;
    } else {
      EXPECT_THROW(decodeRecipes(text), RenameFailure) << c.label << ": " << text;
    }
  }
  // Malformed or truncated text, trailing characters and a top-level value that is not a list all
  // end in the same exception type as a bad field, so callers need to handle only one.
  for (const char* text : {"", "[", "[{]", "null", "{}", "[{\"id\":1}]x"}) {
    EXPECT_THROW(decodeRecipes(text), RenameFailure) << text;
  }
  // Padding and start may take the extreme 64-bit values. Decoding keeps them unchanged, and the
  // limits apply only when a filename is made. The name also shows that an escaped slash is
  // accepted on input.
  EXPECT_EQ(decodeRecipes("[{\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\",\"name\":\"a\\/b\",\"symbol\":\"s\","
                          "\"rules\":{\"baseName\":\"\",\"find\":\"\",\"replacement\":\"\",\"prefix\":\"\","
                          "\"suffix\":\"\",\"nameCase\":\"lower\",\"separator\":\"hyphen\",\"sequence\":false,"
                          "\"sequenceStart\":9223372036854775807,\"sequencePadding\":-9223372036854775808}}]")[0]
                .rules.sequencePadding,
            INT64_MIN);
}

}  // namespace
}  // namespace velotrim
