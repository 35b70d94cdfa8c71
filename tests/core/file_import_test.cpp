/*
 * Builds small temporary trees, runs FileImport::collect on them and compares the files taken, the
 * skip reasons and the limit flag with exact expectations. The expectations show two passes: the
 * first goes through the chosen items in the order given, refusing some at once, and the second
 * checks the remaining candidates in natural name order. So reasons from the first pass come
 * before those from the second. Several tests hand the files of one result to the next call as the
 * existing batch, to cover duplicates and merging.
 */
#include "velotrim/file_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace velotrim {
namespace {

using testing::TempDir;

// The first pass gives this reason for a hidden file, a link or a bundle folder that was chosen
// itself. A chosen file that lies inside a bundle gets kInsideBundle from the second pass instead.
const std::string kKind = "Hidden files, links, and bundles are skipped.";
const std::string kInsideBundle = "Files inside application or document bundles are not supported.";

// The name occurs twice because a skip line is the file name, a colon and then the message of the
// file check, which itself starts with the name.
std::string notRegular(const std::string& name) {
  return name + ": " + name + " is not a regular file, or is a symbolic/hard link.";
}

// Keeps the order of the result, so comparing these names checks the sorting as well as the
// contents.
std::vector<std::string> names(const ImportResult& result) {
  std::vector<std::string> out;
  for (const FileRecord& file : result.files) out.push_back(file.name());
  return out;
}

std::vector<std::string> paths(const std::vector<FileRecord>& files) {
  std::vector<std::string> out;
  for (const FileRecord& file : files) out.push_back(file.url().path());
  return out;
}

// ASSERT_EQ returns only from this helper, so after a failure the calling test still runs on. The
// macro also needs a function that returns void.
void symlinkTo(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

TEST(FileImportTest, FolderGivesItsVisibleRegularFilesOnly) {
  TempDir dir;
  dir.write("in/a.txt");
  dir.write("in/b.txt");
  dir.write("in/slides.key");  // a plain file with a bundle extension is no bundle
  dir.write("in/.hidden");
  dir.write("in/sub/inner.txt");
  dir.mkdir("in/photos");
  dir.write("in/x.app/Contents/Info.plist");
  dir.write("in/hard1");
  // Both names now have a link count of 2, so hard1 is refused just like hard2; neither counts as
  // the real one.
  ASSERT_EQ(::link(dir.path("in/hard1").c_str(), dir.path("in/hard2").c_str()), 0);
  symlinkTo(dir.path("in/a.txt"), dir.path("in/filelink"));
  symlinkTo(dir.path("in/sub"), dir.path("in/folderlink"));

  ImportResult result = FileImport::collect({dir.folderUrl("in")}, {}, 5000);

  EXPECT_EQ(names(result), (std::vector<std::string>{"a.txt", "b.txt", "slides.key"}));
  EXPECT_EQ(result.files[0].url().path(), dir.path("in/a.txt"));
  // Reasons of the file check, in natural name order; the hidden file is never listed and the
  // subfolder's file is never reached.
  EXPECT_EQ(result.skipped, (std::vector<std::string>{notRegular("filelink"), notRegular("folderlink"),
                                                      notRegular("hard1"), notRegular("hard2"),
                                                      notRegular("photos"), notRegular("sub"),
                                                      notRegular("x.app")}));
  EXPECT_FALSE(result.reachedLimit);
}

// A skipped item does not stop the import: two good files at the end of the list still enter after
// nine refusals.
TEST(FileImportTest, ChosenItemsThatAreSkippedAndWhy) {
  TempDir dir;
  dir.write("in/ok.txt");
  dir.write("in/report.pages");  // a plain file: only a folder can be a bundle
  dir.write("in/.env");
  dir.write("in/X.app/inside.txt");
  dir.write("in/notes.rtfd/text.rtf");
  dir.write("in/a:b.txt");
  dir.mkdir("in/folder");
  symlinkTo(dir.path("in/ok.txt"), dir.path("in/filelink"));
  symlinkTo(dir.path("in/folder"), dir.path("in/folderlink"));

  // The items for the second pass are deliberately out of order: inside.txt is chosen before
  // a:b.txt, but its reason is expected after it. The first-pass reasons keep the order of this
  // list.
  const std::vector<Url> items{
      dir.url("in/.env"),
      dir.url("in/filelink"),
      Url::file(dir.path("in/folderlink") + "/", true),  // a trailing slash must not follow the link
      dir.folderUrl("in/X.app"),
      dir.url("in/gone.txt"),
      Url::other("https://example.com/page"),
      dir.url("in/X.app/inside.txt"),
      dir.url("in/notes.rtfd/text.rtf"),
      dir.url("in/a:b.txt"),
      dir.url("in/ok.txt"),
      dir.url("in/report.pages"),
  };
  ImportResult result = FileImport::collect(items, {}, 5000);

  EXPECT_EQ(names(result), (std::vector<std::string>{"ok.txt", "report.pages"}));
  EXPECT_EQ(result.skipped,
            (std::vector<std::string>{
                ".env: " + kKind,
                "filelink: " + kKind,
                "folderlink: " + kKind,
                "X.app: " + kKind,
                "gone.txt: The item \u201Cgone.txt\u201D could not be examined: No such file or directory.",
                "page: The item \u201Cpage\u201D could not be examined: Protocol not supported.",
                // second pass, natural name order
                "a:b.txt: Remove slashes, colons, or control characters.",
                "inside.txt: " + kInsideBundle,
                "text.rtf: " + kInsideBundle,
            }));
}

// A file is recognised by more than the spelling of its URL: a.txt is chosen directly, through its
// folder and by a roundabout path. The test makes no folder "sub", so that path works only if
// "sub/.." is removed from the text before the disk is asked.
TEST(FileImportTest, SameFileEntersOnceAndReimportAddsNothing) {
  TempDir dir;
  dir.write("in/a.txt");
  dir.write("in/b.txt");
  const std::vector<Url> items{dir.url("in/a.txt"), dir.folderUrl("in"), Url::file(dir.path("in/./sub/../a.txt"))};

  ImportResult first = FileImport::collect(items, {}, 5000);
  EXPECT_EQ(paths(first.files), (std::vector<std::string>{dir.path("in/a.txt"), dir.path("in/b.txt")}));
  EXPECT_TRUE(first.skipped.empty());
  EXPECT_FALSE(first.reachedLimit);

  // With the batch already full, duplicates alone do not count as reaching the limit.
  for (int64_t maximum : {int64_t{5000}, int64_t{2}, int64_t{0}}) {
    // Existing files are kept even when there are more of them than the maximum: with 0, both
    // still come back.
    ImportResult again = FileImport::collect(items, first.files, maximum);
    EXPECT_EQ(paths(again.files), paths(first.files)) << maximum;
    EXPECT_TRUE(again.skipped.empty()) << maximum;
    EXPECT_FALSE(again.reachedLimit) << maximum;
  }
}

// The limit is applied in the second pass, after sorting by name, so folder z being chosen first
// gives its files no preference.
TEST(FileImportTest, LimitKeepsTheFirstCandidatesInNaturalOrder) {
  TempDir dir;
  dir.write("z/z1.txt");
  dir.write("z/z2.txt");
  dir.write("a/a10.txt");
  dir.write("a/a9.txt");
  dir.mkdir("a/refused");
  const std::vector<Url> items{dir.folderUrl("z"), dir.folderUrl("a")};

  struct Case {
    int64_t maximum;
    std::vector<std::string> files;
    bool reachedLimit;
  };
  // The sorted candidates are a9, a10, refused, z1, z2. With a maximum of 1 the pass stops at a10,
  // so "refused" leaves no reason. With 3 it passes "refused", takes z1 and stops at z2, which
  // gives one reason and sets the flag. With 4 nothing is left over, so the flag stays false. A
  // negative maximum acts like 0.
  const Case cases[] = {
      {-1, {}, true},
      {0, {}, true},
      {1, {"a9.txt"}, true},
      {3, {"a9.txt", "a10.txt", "z1.txt"}, true},
      {4, {"a9.txt", "a10.txt", "z1.txt", "z2.txt"}, false},  // exactly full
      {INT64_MAX, {"a9.txt", "a10.txt", "z1.txt", "z2.txt"}, false},
  };
  for (const Case& c : cases) {
    ImportResult result = FileImport::collect(items, {}, c.maximum);
    EXPECT_EQ(names(result), c.files) << c.maximum;
    EXPECT_EQ(result.reachedLimit, c.reachedLimit) << c.maximum;
    // "refused" sorts after the last file taken: it is reached only when the pass runs on.
    EXPECT_EQ(result.skipped.size(), c.reachedLimit && c.maximum < 3 ? 0u : 1u) << c.maximum;
  }

  // Only duplicates and refused candidates: the limit is never reached, however small.
  const std::vector<FileRecord> existing = FileImport::collect({dir.folderUrl("a")}, {}, 5000).files;
  // The batch is over its limit from the start, yet "refused" is still checked and gets its
  // reason. Only a candidate that could have been added sets the flag.
  ImportResult nothingNew = FileImport::collect({dir.folderUrl("a")}, existing, 0);
  EXPECT_EQ(names(nothingNew), (std::vector<std::string>{"a9.txt", "a10.txt"}));
  EXPECT_FALSE(nothingNew.reachedLimit);
  EXPECT_EQ(nothingNew.skipped, std::vector<std::string>{notRegular("refused")});
}

// The names run from f0 to f5000, one more than the ceiling, so exactly f5000.txt is left out.
// Plain text order would end with f999.txt, so the last name also proves natural order over a
// large folder.
TEST(FileImportTest, LimitAboveFiveThousandClamps) {
  TempDir dir;
  for (int i = 0; i < 5001; ++i) dir.write("many/f" + std::to_string(i) + ".txt");
  ImportResult result = FileImport::collect({dir.folderUrl("many")}, {}, 1'000'000);
  EXPECT_EQ(result.files.size(), 5000u);
  EXPECT_TRUE(result.reachedLimit);
  EXPECT_EQ(result.files.front().name(), "f0.txt");
  EXPECT_EQ(result.files.back().name(), "f4999.txt");
}

// Two orders are at work: candidates with equal names are taken in the order collected, while the
// finished list breaks the tie by path. The sort before the limit must therefore be stable.
TEST(FileImportTest, EqualNamesKeepTheOrderTheyWereCollectedIn) {
  TempDir dir;
  dir.write("b/same.txt");
  dir.write("a/same.txt");
  // Chosen b first: with room for one, b's file wins although a's path sorts first.
  ImportResult one = FileImport::collect({dir.folderUrl("b"), dir.folderUrl("a")}, {}, 1);
  EXPECT_EQ(paths(one.files), std::vector<std::string>{dir.path("b/same.txt")});
  EXPECT_TRUE(one.reachedLimit);
  // With room for both, the display order breaks the tie by path.
  ImportResult both = FileImport::collect({dir.folderUrl("b"), dir.folderUrl("a")}, {}, 2);
  EXPECT_EQ(paths(both.files), (std::vector<std::string>{dir.path("a/same.txt"), dir.path("b/same.txt")}));
}

// The merged list is sorted as a whole instead of new files being appended: file2 and file3 land
// between the two existing files, and file10 stays last because its number is compared as a
// number.
TEST(FileImportTest, ResultSortsExistingAndNewFilesTogether) {
  TempDir dir;
  dir.write("old/file10.txt");
  dir.write("old/file1.txt");
  dir.write("new/file3.txt");
  dir.write("new/file2.txt");
  ImportResult old = FileImport::collect({dir.folderUrl("old")}, {}, 5000);
  ASSERT_EQ(names(old), (std::vector<std::string>{"file1.txt", "file10.txt"}));

  ImportResult result = FileImport::collect({dir.folderUrl("new")}, old.files, 5000);
  EXPECT_EQ(names(result), (std::vector<std::string>{"file1.txt", "file2.txt", "file3.txt", "file10.txt"}));
  EXPECT_EQ(result.files[3].url().path(), dir.path("old/file10.txt"));
}

// The second pass adds reasons only while the list has fewer than 50 lines. The 60 folders fill it
// up to d50, and keep.txt, which sorts after all of them, is still imported.
TEST(FileImportTest, ReasonsStopAtFiftyLinesCountingTheFirstPass) {
  TempDir dir;
  for (int i = 1; i <= 60; ++i) dir.mkdir("in/d" + std::to_string(i));
  dir.write("in/keep.txt");

  ImportResult alone = FileImport::collect({dir.folderUrl("in")}, {}, 5000);
  ASSERT_EQ(alone.skipped.size(), 50u);
  EXPECT_EQ(alone.skipped.front(), notRegular("d1"));
  EXPECT_EQ(alone.skipped.back(), notRegular("d50"));
  EXPECT_EQ(names(alone), std::vector<std::string>{"keep.txt"});  // the pass goes on after the cap

  // First-pass lines are never capped, and they fill the list before the second pass adds any.
  std::vector<Url> items;
  // These 55 lines from the first pass already exceed 50, so the folders refused in the second
  // pass add nothing and .hidden54 stays the last line.
  for (int i = 0; i < 55; ++i) items.push_back(Url::file(dir.write(".hidden" + std::to_string(i))));
  items.push_back(dir.folderUrl("in"));
  ImportResult withHidden = FileImport::collect(items, {}, 5000);
  ASSERT_EQ(withHidden.skipped.size(), 55u);
  EXPECT_EQ(withHidden.skipped.back(), ".hidden54: " + kKind);

  // Cuts the list to the first 45 hidden files, which also drops the folder at its end, so the
  // folder is added again. 45 lines leave room for five more: d1 to d5, at indexes 45 to 49.
  items.resize(45);
  items.push_back(dir.folderUrl("in"));
  ImportResult mixed = FileImport::collect(items, {}, 5000);
  ASSERT_EQ(mixed.skipped.size(), 50u);
  EXPECT_EQ(mixed.skipped[45], notRegular("d1"));
  EXPECT_EQ(mixed.skipped.back(), notRegular("d5"));
}

// The two folders fail at different stages. "locked" cannot be opened, so the first pass names the
// folder; "unsearchable" can be listed, so b.txt becomes a candidate and fails only when the
// second pass examines it.
TEST(FileImportTest, FoldersThatCannotBeReadGiveReasons) {
  TempDir dir;
  dir.write("locked/a.txt");
  dir.write("unsearchable/b.txt");
  dir.write("open/c.txt");
  testing::allowUnprivilegedAccess(dir);
  ::chmod(dir.path("open").c_str(), 0755);
  ::chmod(dir.path("locked").c_str(), 0000);
  ::chmod(dir.path("unsearchable").c_str(), 0444);  // names can be read, the files not reached

  // Root ignores these permission bits, so the import has to run as an ordinary user. The body
  // reports by number: 1 for wrong reasons, 2 for wrong files, 0 when both are right.
  int status = testing::runUnprivileged([&] {
    ImportResult result = FileImport::collect(
        {dir.folderUrl("locked"), dir.folderUrl("unsearchable"), dir.folderUrl("open")}, {}, 5000);
    const std::vector<std::string> expected{
        "locked: Cannot safely open locked. Symbolic links and unavailable folders are not supported.",
        "b.txt: b.txt is missing or no longer accessible.",
    };
    if (result.skipped != expected) return 1;
    if (names(result) != std::vector<std::string>{"c.txt"}) return 2;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace velotrim
