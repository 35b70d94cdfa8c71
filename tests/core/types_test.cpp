/*
 * Pins down the behaviour of the core's value types: URL paths, UUID text, file identity, the
 * rename records and canonical name equality. Many of the tests walk a table of inputs and
 * expected results and stream the input into the failure message, so a new case is usually one
 * more row. The record test is the one that touches the disk, through its fixture's temporary
 * folder. Names outside ASCII are spelled as escaped UTF-8 bytes, which keeps composed and
 * decomposed forms apart whatever an editor does to the source.
 */
#include "velotrim/types.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include "temp_dir.h"
#include "velotrim/error.h"
#include "velotrim/url.h"
#include "velotrim/uuid.h"

namespace velotrim {
namespace {

// The root absorbs a surplus "..", but a relative path has to keep it. In "/a/../../b" the first
// ".." cancels "a" and the second has nothing above it, giving "/b"; the same steps on "a/../../b"
// give "../b". A relative path that cancels out completely becomes "." and not an empty string.
TEST(UrlTest, StandardizedRemovesDotsAndTrailingSlashes) {
  const struct {
    std::string path;
    std::string standardized;
  } cases[] = {
      {"/a/b/c.txt", "/a/b/c.txt"},  {"/a/./b/", "/a/b"},         {"/a/b/../c", "/a/c"},
      {"/a//b///c", "/a/b/c"},       {"/..", "/"},                {"/a/../../b", "/b"},
      {"/", "/"},                    {"/./.", "/"},               {"a/./b/", "a/b"},
      {"a/../../b", "../b"},         {"./a", "a"},                {"a/..", "."},
      {"/a/b/..x/.y", "/a/b/..x/.y"},
  };
  for (const auto& c : cases) {
    Url url = Url::file(c.path, true).standardized();
    EXPECT_EQ(url.path(), c.standardized) << c.path;
    EXPECT_TRUE(url.isFileURL());
    // The flag comes from the argument to file() and not from the spelling: "/a/b/c.txt" never had
    // a trailing slash and "/a/./b/" loses its own, yet both remain directories.
    EXPECT_TRUE(url.isDirectory()) << "the directory flag is kept";
  }
  // Standardizing applies to file URLs only. Here both the ".." and the trailing slash must
  // survive.
  Url other = Url::other("https://example.com/a/../b/");
  EXPECT_EQ(other.standardized(), other);
  EXPECT_FALSE(other.isFileURL());
}

// A trailing slash does not count as an empty last component, so "/a/b/" ends in "b". The root is
// its own last component and its own parent, so code that climbs by parents must stop there
// itself. A bare relative name has the parent ".".
TEST(UrlTest, PathComponentFunctions) {
  const struct {
    std::string path;
    std::string last;
    std::string parent;
    std::string extension;
  } cases[] = {
      {"/Volumes/Disk/Photos/a.jpg", "a.jpg", "/Volumes/Disk/Photos", "jpg"},
      {"/a/b/", "b", "/a", ""},
      {"/a.txt", "a.txt", "/", "txt"},
      {"/", "/", "/", ""},
      {"/x/archive.tar.gz", "archive.tar.gz", "/x", "gz"},
      {"/x/.env", ".env", "/x", ""},
      {"/x/.env.local", ".env.local", "/x", "local"},
      {"/x/name.", "name.", "/x", ""},
      {"/x.app/README", "README", "/x.app", ""},
      {"relative.txt", "relative.txt", ".", "txt"},
  };
  for (const auto& c : cases) {
    Url url = Url::file(c.path);
    EXPECT_EQ(url.lastPathComponent(), c.last) << c.path;
    EXPECT_EQ(url.deletingLastPathComponent().path(), c.parent) << c.path;
    // The URL was built without the directory flag, so the parent must gain it by itself.
    EXPECT_TRUE(url.deletingLastPathComponent().isDirectory()) << c.path;
    EXPECT_EQ(url.pathExtension(), c.extension) << c.path;
  }
  EXPECT_EQ(Url::file("/a", true).appending("b.txt").path(), "/a/b.txt");
  EXPECT_EQ(Url::file("/a/", true).appending("b.txt").path(), "/a/b.txt");
  EXPECT_EQ(Url::file("/", true).appending("b.txt").path(), "/b.txt");
  // Joining with a slash regardless would turn the empty base into "/b.txt", an absolute path.
  EXPECT_EQ(Url::file("", true).appending("b.txt").path(), "b.txt") << "a relative path stays relative";
  EXPECT_TRUE(Url::file("/a").appending("sub", true).isDirectory());
  EXPECT_FALSE(Url::file("/a", true).appending("b.txt").isDirectory());
}

// A period separates only when there is text on both sides of it. ".env" and "name." therefore
// stay whole with an empty extension, while ".env.local" splits at its second period into ".env"
// and "local". The period itself belongs to neither part.
TEST(UrlTest, SplitExtensionTakesTheTextAfterTheLastPeriod) {
  const struct {
    std::string name;
    std::string stem;
    std::string extension;
  } cases[] = {
      {"photo.JPG", "photo", "JPG"}, {"archive.tar.gz", "archive.tar", "gz"}, {"notes", "notes", ""},
      {".env", ".env", ""},          {".env.local", ".env", "local"},        {"name.", "name.", ""},
      {"", "", ""},                  {"caf\xC3\xA9.t\xC3\xA9", "caf\xC3\xA9", "t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    NameParts parts = splitExtension(c.name);
    EXPECT_EQ(parts.stem, c.stem) << c.name;
    EXPECT_EQ(parts.extension, c.extension) << c.name;
  }
}

TEST(UuidTest, ParsesEitherCaseAndWritesUpperCase) {
  const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  std::optional<Uuid> fromUpper = Uuid::parse(upper);
  std::optional<Uuid> fromLower = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  // An assertion that stops the test, because the lines below dereference both results.
  ASSERT_TRUE(fromUpper && fromLower);
  EXPECT_EQ(*fromUpper, *fromLower);
  EXPECT_EQ(fromLower->string(), upper);
  // Bytes follow the order of the text: the first pair of digits, "0F", is byte 0 and the last
  // pair, "0E", is byte 15.
  EXPECT_EQ(fromUpper->bytes[0], 0x0F);
  EXPECT_EQ(fromUpper->bytes[15], 0x0E);

  // The first three have the wrong length: 0, 35 and 37 characters. The others have the right 36,
  // so only a check of each position can refuse them: a hyphen moved to the end, a digit beyond F,
  // and a brace or a space in place of the first digit.
  for (std::string_view bad : {"", "0F8FAD5B-D9CB-469F-A165-70867728950", "0F8FAD5B-D9CB-469F-A165-70867728950E0",
                               "0F8FAD5BD9CB-469F-A165-70867728950E-", "0F8FAD5B-D9CB-469F-A165-70867728950G",
                               "{F8FAD5B-D9CB-469F-A165-70867728950E", " F8FAD5B-D9CB-469F-A165-70867728950E"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
}

TEST(UuidTest, RandomIsVersionFourAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    Uuid uuid = Uuid::random();
    std::string text = uuid.string();
    // Must stop the test on failure, since the fixed positions 14 and 19 are read next.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4') << text;
    // Position 19 opens the fourth group. Its top two bits are fixed at binary 10, which leaves 8,
    // 9, A or B as the digit.
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(Uuid::parse(text), uuid);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(FileIdentityTest, EqualOnlyWhenAllFourFieldsAgree) {
  // A negative device and an inode above the signed 64-bit range show that the fields hold such
  // values.
  const FileIdentity base{-3, 0xFFFF'FFFF'FFFF'FFF0ULL, 1'700'000'000, 123};
  FileIdentity same = base;
  EXPECT_EQ(base, same);
  EXPECT_EQ(std::hash<FileIdentity>{}(base), std::hash<FileIdentity>{}(same));

  FileIdentity device = base, inode = base, seconds = base, nanos = base;
  device.device = 3;
  inode.inode = 1;
  seconds.birthSeconds += 1;
  nanos.birthNanos += 1;
  std::unordered_set<FileIdentity> set{base};
  // Each copy differs from base in a single field, so leaving any one field out of the comparison
  // fails here.
  for (const FileIdentity& other : {device, inode, seconds, nanos}) {
    EXPECT_NE(base, other);
    EXPECT_FALSE(set.contains(other));
  }
  EXPECT_TRUE(set.contains(same));
  // Swapped fields must not hash alike by accident of a symmetric combination.
  EXPECT_NE(std::hash<FileIdentity>{}({0, 0, 1, 2}), std::hash<FileIdentity>{}({0, 0, 2, 1}));
}

TEST(RenameFailureTest, LocalizedDescriptionIsTheMessage) {
  RenameFailure failure("Hidden files are not supported.");
  // Read through the base class, as a handler that catches Error would see it.
  const Error& error = failure;
  EXPECT_EQ(failure.message(), "Hidden files are not supported.");
  EXPECT_EQ(error.localizedDescription(), "Hidden files are not supported.");
  EXPECT_STREQ(error.what(), "Hidden files are not supported.");
}

class RecordTypesTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

TEST_F(RecordTypesTest, RecordIntentAndRowReadTheirFile) {
  const std::string nfc = "Caf\xC3\xA9.txt";
  const std::string nfd = "Cafe\xCC\x81.txt";
  dir.write("Photos/a.jpg");
  dir.write("Photos/" + nfc);
  // The "./" disappears: a record standardizes its URL, and its id is that standardized path.
  FileRecord record(Url::file(dir.path("Photos/./a.jpg")));
  EXPECT_EQ(record.url().path(), dir.path("Photos/a.jpg"));
  EXPECT_EQ(record.id(), dir.path("Photos/a.jpg"));
  EXPECT_EQ(record.name(), "a.jpg");

  RenameIntent intent{record, "b.jpg"};
  EXPECT_EQ(intent.destination().path(), dir.path("Photos/b.jpg"));
  EXPECT_TRUE(intent.destination().isFileURL());

  FileRecord cafe(Url::file(dir.path("Photos/" + nfc)));
  const struct {
    // References, so the records must outlive the table; both are locals declared above it.
    const FileRecord& source;
    std::string filename;
    bool changed;
  } cases[] = {
      {record, "a.jpg", false}, {record, "A.jpg", true}, {record, "a.JPG", true}, {record, "b.jpg", true},
      {cafe, nfc, false},       {cafe, nfd, false},     {cafe, "CAF\xC3\x89.txt", true},
      {cafe, "Cafe.txt", true}, {cafe, "Caf\xFF.txt", true},
  };
  for (const auto& c : cases) {
    // Each case runs without and with a problem, since changed() must depend on the names alone.
    // The decomposed spelling of the same name counts as unchanged although its bytes differ,
    // whereas a change of letter case counts as a change.
    for (std::optional<std::string> problem : {std::optional<std::string>(), std::optional<std::string>("x")}) {
      PreviewRow row{RenameIntent{c.source, c.filename}, problem};
      EXPECT_EQ(row.changed(), c.changed) << c.filename << " (the problem is ignored)";
      EXPECT_EQ(row.id(), c.source.id());
    }
  }
}

TEST(CanonicalEqualityTest, EquivalentFormsAreEqualAndEverythingElseDiffers) {
  struct Case {
    const char* what;
    std::string a;
    std::string b;
    bool equal;
  };
  // Both sides have to be decomposed and their marks put in canonical order before comparing. An
  // acute (CC 81) and a dot below (CC A3) on one letter are equal in either order, and the Kelvin
  // sign decomposes to a plain K. Letter case is never folded.
  const Case cases[] = {
      {"ASCII, same", "notes.txt", "notes.txt", true},
      {"ASCII, letter case", "notes.txt", "Notes.txt", false},
      {"ASCII, other length", "a", "ab", false},
      {"composed against decomposed", "Caf\xC3\xA9.txt", "Cafe\xCC\x81.txt", true},
      {"decomposed against composed", "Cafe\xCC\x81.txt", "Caf\xC3\xA9.txt", true},
      {"both composed, different", "Caf\xC3\xA9.txt", "Caf\xC3\xA8.txt", false},
      {"both decomposed, different", "Cafe\xCC\x81", "Cafe\xCC\x80", false},
      {"marks in another order", "a\xCC\x81\xCC\xA3", "a\xCC\xA3\xCC\x81", true},
      {"Kelvin sign against ASCII K", "\xE2\x84\xAA.txt", "K.txt", true},
      {"ASCII against composed", "Cafe.txt", "Caf\xC3\xA9.txt", false},
      {"empty", "", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal) << c.what;
    EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal) << c.what << ", swapped";
  }
}

TEST(CanonicalEqualityTest, BytesThatAreNotUtf8AreComparedAsBytes) {
  EXPECT_TRUE(canonicallyEqual("Caf\xC3\xA9", "Cafe\xCC\x81"));
  EXPECT_FALSE(canonicallyEqual("a\xFF", "a\xFE")) << "both would decode to U+FFFD";
  // EF BF BD is U+FFFD itself, correctly encoded. It must not equal a stray FF byte that a lenient
  // decoder would replace with that character.
  EXPECT_FALSE(canonicallyEqual("a\xEF\xBF\xBD", "a\xFF"));
  EXPECT_TRUE(canonicallyEqual("a\xFF", "a\xFF"));
}

}  // namespace
}  // namespace velotrim
