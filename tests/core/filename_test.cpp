/*
 * Runs tables of names through the general and the Windows filename rules and compares the exact
 * message, or nullopt for a name that passes. Some names break two rules at once, so the tables
 * also fix which rule is reported. The collision test compares keys with each other and not with
 * fixed text, so a key's own spelling stays open.
 */
#include "velotrim/filename.h"

#include <gtest/gtest.h>

#include <string>

namespace velotrim {
namespace {

const std::string kControl = "Remove slashes, colons, or control characters.";
const std::string kDotName = "Hidden filenames and dot names are not supported.";
const std::string kTooLong = "The filename exceeds 255 UTF-8 bytes.";
const std::string kWinChars = "Windows filenames cannot contain < > : \" / \\ | ? * or control characters.";
const std::string kWinEnding = "Windows filenames cannot end in a period or space.";
const std::string kWinDevice = "Windows reserves this device name, even with an extension. Choose a different name.";

struct Case {
  std::string name;
  std::optional<std::string> problem;
};

TEST(FilenameTest, ProblemRulesInOrder) {
  const std::string e = "\xC3\xA9";  // é, two bytes
  std::string twoFiftyFive(255, 'a');
  std::string manyE;
  // 128 letters of two bytes are 256 bytes, one over the limit, though a count of characters would
  // let the name pass.
  for (int i = 0; i < 128; ++i) manyE += e;
  // ".a/b" has a leading dot and a slash, and the dot message wins. CON.txt and a*b.txt pass here
  // because WindowsFilename::problem decides about them.
  const Case cases[] = {
      {"", "The filename is empty."},
      {".env", kDotName},
      {".", kDotName},
      {"..", kDotName},
      {".a/b", kDotName},
      {"a/b.txt", kControl},
      {"a:b.txt", kControl},
      {"a\tb.txt", kControl},
      {"soft\xC2\xADhyphen.txt", kControl},
      {"bom\xEF\xBB\xBF.txt", kControl},
      {"zero\xE2\x80\x8Bwidth.txt", kControl},
      {"del\x7F.txt", kControl},
      {"c1\xC2\x85.txt", kControl},
      {"bad\xFF.txt", kControl},
      {"overlong\xC0\xAF.txt", kControl},
      {twoFiftyFive, std::nullopt},
      {twoFiftyFive + "a", kTooLong},
      {manyE, kTooLong},
      {"CON.txt", std::nullopt},
      {"name.", std::nullopt},
      {"a*b.txt", std::nullopt},
      {"trailing space ", std::nullopt},
      {"Caf" + e + ".txt", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Filename::problem(c.name), c.problem) << "name: " << c.name;
  }
}

TEST(FilenameTest, CollisionKeysIgnoreCaseAndUnicodeForm) {
  EXPECT_EQ(Filename::collisionKey("Photo.JPG"), Filename::collisionKey("photo.jpg"));
  EXPECT_EQ(Filename::collisionKey("PHOTO.jpg"), Filename::collisionKey("photo.jpg"));
  const std::string precomposed = "Caf\xC3\xA9.txt";
  const std::string decomposed = "Cafe\xCC\x81.txt";
  EXPECT_EQ(Filename::collisionKey(precomposed), Filename::collisionKey(decomposed));
  EXPECT_EQ(Filename::collisionKey("CAF\xC3\x89.TXT"), Filename::collisionKey(decomposed));
  EXPECT_NE(Filename::collisionKey("cafe.txt"), Filename::collisionKey(precomposed));
  // The literal is split because a hex escape takes in every hex digit after it, so the e would
  // become part of it. Sharp s must match ss, which lower-casing alone does not give.
  EXPECT_EQ(Filename::collisionKey("Stra\xC3\x9F" "e"), Filename::collisionKey("STRASSE"));
}

TEST(WindowsFilenameTest, ProblemRulesInOrder) {
  // The part before the first dot decides about device names: aux.tar.gz is refused and report.con
  // passes. "a:b." breaks two rules and reports the character.
  const Case cases[] = {
      {"a?b.txt", kWinChars},     {"a<b", kWinChars},       {"a\\b", kWinChars},
      {"a\"b", kWinChars},        {"a\tb", kWinChars},      {"a:b.", kWinChars},
      {"notes.", kWinEnding},     {"notes ", kWinEnding},   {"con.txt", kWinDevice},
      {"Nul", kWinDevice},        {"aux.tar.gz", kWinDevice}, {"CON .txt", kWinDevice},
      {"com1.log", kWinDevice},   {"LPT\xC2\xB3", kWinDevice}, {"conin$.txt", kWinDevice},
      {"CONOUT$", kWinDevice},    {"lpt9", kWinDevice},     {"COM0.txt", std::nullopt},
      {"CONSOLE.txt", std::nullopt}, {"COM10", std::nullopt}, {"report.con", std::nullopt},
      {"", std::nullopt},         {"ordinary name.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsFilename::problem(c.name), c.problem) << "name: " << c.name;
  }
}

}  // namespace
}  // namespace velotrim
