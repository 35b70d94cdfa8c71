#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "errors.h"
#include "temp_dir.h"
#include "velotrim/error.h"
#include "velotrim/file_import.h"
#include "velotrim/file_safety.h"

namespace velotrim {
namespace {

using testing::failureOf;

using testing::TempDir;

const std::string kNotAFolder = "The containing folder is missing or is a symbolic link.";

std::vector<std::string> paths(const std::vector<Url>& urls) {
  std::vector<std::string> out;
  for (const Url& url : urls) out.push_back(url.path());
  return out;
}

class FolderAuthorizationTest : public ::testing::Test {
 protected:
  // Both links stand in the root of the temporary folder. If filelink counted as a file, the root
  // itself would turn up among the required folders.
  void SetUp() override {
    dir.write("a/one.txt");
    dir.write("a/two.txt");
    dir.write("b/three.txt");
    dir.mkdir("c");
    ASSERT_EQ(::symlink(dir.path("b/three.txt").c_str(), dir.path("filelink").c_str()), 0);
    ASSERT_EQ(::symlink(dir.path("c").c_str(), dir.path("folderlink").c_str()), 0);
  }
  TempDir dir;
};

TEST_F(FolderAuthorizationTest, EachNeededFolderOnceInFirstNeededOrder) {
  // The first item gives a and the file in b gives b. The next three all lead to a again and are
  // dropped, even when spelled with a trailing slash or as ./b/../a, and then c stands for itself.
  const std::vector<Url> items{
      dir.url("a/one.txt"),
      Url::other("https://example.com/a/"),
      dir.url("filelink"),
      Url::file(dir.path("folderlink") + "/", true),  // a trailing slash must not follow the link
      dir.url("b/three.txt"),
      dir.url("a/two.txt"),
      Url::file(dir.path("a") + "/", true),
      Url::file(dir.path("./b/../a")),
      dir.folderUrl("c"),
  };
  const std::vector<Url> folders = FolderAuthorization::requiredFolders(items);
  EXPECT_EQ(paths(folders), (std::vector<std::string>{dir.path("a"), dir.path("b"), dir.path("c")}));
  for (const Url& folder : folders) EXPECT_TRUE(folder.isFileURL());

  EXPECT_TRUE(FolderAuthorization::requiredFolders({}).empty());
  EXPECT_TRUE(FolderAuthorization::requiredFolders({dir.url("filelink"), dir.url("folderlink")}).empty());
}

TEST_F(FolderAuthorizationTest, VanishedItemFailsTheWholeCall) {
  // Two sound items come before the missing one, yet no partial list is returned.
  EXPECT_EQ(failureOf([&] {
              FolderAuthorization::requiredFolders({dir.url("a/one.txt"), dir.folderUrl("c"), dir.url("a/gone.txt")});
            }),
            "gone.txt is missing or unavailable. No files were added.");
}

// Linux folder names need not be UTF-8; two such folders are two folders, not one.
TEST_F(FolderAuthorizationTest, FoldersWhoseNamesAreNotUtf8StayApart) {
  dir.write("bad\xFF/one.txt");
  dir.write("bad\xFE/two.txt");
  const std::vector<Url> folders =
      FolderAuthorization::requiredFolders({dir.url("bad\xFF/one.txt"), dir.url("bad\xFE/two.txt")});
  EXPECT_EQ(paths(folders), (std::vector<std::string>{dir.path("bad\xFF"), dir.path("bad\xFE")}));
}

TEST(FolderAuthorizationAcceptsTest, StandardisedPathsMustBeEqual) {
  struct Case {
    Url selected;
    Url requested;
    bool accepted;
  };
  const std::string composed = "/A/Caf\xC3\xA9";
  const std::string decomposed = "/A/Cafe\xCC\x81";
  // Dot steps, a trailing slash and the Unicode form are evened out before the comparison. Letter
  // case still counts, and /A/B/C is not accepted for /A/B although it lies inside it.
  const Case cases[] = {
      {Url::file("/A/B/", true), Url::file("/A/B", true), true},
      {Url::file("/A/./B", true), Url::file("/A/B", true), true},
      {Url::file("/A/C/../B", true), Url::file("/A/B", true), true},
      {Url::file(decomposed, true), Url::file(composed, true), true},
      {Url::file("/A/b", true), Url::file("/A/B", true), false},
      {Url::file("/A/B/C", true), Url::file("/A/B", true), false},
      {Url::other("/A/B"), Url::file("/A/B", true), false},
      {Url::file("/A/B", true), Url::other("/A/B"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderAuthorization::accepts(c.selected, c.requested), c.accepted)
        << c.selected.path() << " against " << c.requested.path();
  }
}

TEST_F(FolderAuthorizationTest, DirectoryIdentityIsTheOneTheSafetyChecksRecord) {
  const FileIdentity folder = FolderAuthorization::directoryIdentity(dir.folderUrl("a"));
  EXPECT_EQ(folder, FileSafety::record(dir.url("a/one.txt"), false).second);
  EXPECT_EQ(FolderAuthorization::directoryIdentity(Url::file(dir.path("a") + "/", true)), folder);
  EXPECT_NE(FolderAuthorization::directoryIdentity(dir.folderUrl("b")), folder);
  EXPECT_NE(folder.fileSystemType, 0u) << "the grant knows its kind of volume";

  // A grant lasts while the folder is the same by the rules of its volume: on FAT the kernel
  // numbers a folder anew when it forgot it, the birth time stays.
  EXPECT_TRUE(FolderAuthorization::sameFolder(folder, folder));
  EXPECT_FALSE(FolderAuthorization::sameFolder(folder, FolderAuthorization::directoryIdentity(dir.folderUrl("b"))));
  const FileIdentity fat{1793, 40, 1700000000, 120000000, 0x4d44, 1793};
  FileIdentity fatLater = fat;
  fatLater.inode = 41;
  EXPECT_TRUE(FolderAuthorization::sameFolder(fat, fatLater));
  fatLater.birthNanos = 130000000;
  EXPECT_FALSE(FolderAuthorization::sameFolder(fat, fatLater));

  const Url refused[] = {
      dir.url("a/one.txt"),
      dir.url("folderlink"),
      Url::file(dir.path("folderlink") + "/", true),
      dir.folderUrl("missing"),
      Url::other(dir.path("a")),
  };
  for (const Url& url : refused) {
    EXPECT_EQ(failureOf([&] { FolderAuthorization::directoryIdentity(url); }), kNotAFolder) << url.path();
  }
}

}  // namespace
}  // namespace velotrim
