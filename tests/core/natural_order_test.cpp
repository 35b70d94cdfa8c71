#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>

#include "platform/unicode.h"

namespace velotrim {
namespace {

// CI and many desktops run with LANG=C.UTF-8, which ICU maps to en_US_POSIX.
TEST(NaturalOrderTest, FileBrowserOrderUnderThePosixLocale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  const std::pair<std::string, std::string> ordered[] = {
      {"file2.txt", "file10.txt"},
      {"file1.txt", "File3.txt"},
      {"apple.txt", "Banana.txt"},
      {"IMG_9.jpg", "img_10.jpg"},
      {"report.txt", "r\xC3\xA9sum\xC3\xA9.txt"},
  };
  for (const auto& [before, after] : ordered) {
    EXPECT_LT(unicode::naturalSortKey(before), unicode::naturalSortKey(after)) << before << " < " << after;
  }
}

// Spellings that are canonically equivalent are one name to the order, whatever their form.
TEST(NaturalOrderTest, CanonicallyEquivalentSpellingsSortAsOne) {
  const std::pair<std::string, std::string> equivalent[] = {
      {"Caf\xC3\xA9.txt", "Cafe\xCC\x81.txt"},                   // composed, decomposed
      {"a\xCC\x81\xCC\xA3.txt", "a\xCC\xA3\xCC\x81.txt"},      // marks out of and in canonical order
      {"\xE1\xBA\xA1\xCC\x81.txt", "a\xCC\x81\xCC\xA3.txt"},  // partly composed
  };
  for (const auto& [a, b] : equivalent) {
    EXPECT_EQ(unicode::naturalSortKey(a), unicode::naturalSortKey(b)) << a << " = " << b;
  }
}

}  // namespace
}  // namespace velotrim
