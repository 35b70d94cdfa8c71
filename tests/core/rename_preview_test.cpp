#include "velotrim/rename_preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "safety/file_record_access.h"
#include "temp_dir.h"

namespace velotrim {
namespace {

using Problem = std::optional<std::string>;

const Problem kClean;
const Problem kSameFile = "The same file was included more than once.";
const Problem kSameName = "Two files would have the same name (ignoring case and Unicode form).";
const Problem kExists = "A file or folder with this name already exists.";
const Problem kChanged = "This file changed or moved. Remove it and add it again.";
const Problem kDevice = "Windows reserves this device name, even with an extension. Choose a different name.";
const Problem kWindowsChars = "Windows filenames cannot contain < > : \" / \\ | ? * or control characters.";
const Problem kControl = "Remove slashes, colons, or control characters.";
const Problem kDotName = "Hidden filenames and dot names are not supported.";

const std::string kNfc = "Caf\xC3\xA9.txt";
const std::string kNfd = "Cafe\xCC\x81.txt";

// GoogleTest builds a new fixture for each TEST_F, so no test sees files that another one put in
// dir.
class RenamePreviewTest : public ::testing::Test {
 protected:
  FileRecord add(const std::string& relative) { return FileRecord(Url::file(dir.write(relative))); }

  static std::vector<Problem> problems(const std::vector<RenameIntent>& intents, bool checkWindows = false) {
    std::vector<Problem> result;
    for (const PreviewRow& row : RenamePreview::rows(intents, checkWindows)) result.push_back(row.problem);
    return result;
  }

  // Because ASSERT_EQ here returns from this helper alone, a failed rename is recorded but the
  // calling test goes on.
  void move(const std::string& from, const std::string& to) const {
    ASSERT_EQ(std::rename(dir.path(from).c_str(), dir.path(to).c_str()), 0) << from;
  }

  testing::TempDir dir;
};

TEST_F(RenamePreviewTest, OneRowPerIntentInOrder) {
  EXPECT_TRUE(RenamePreview::rows({}, false).empty());
  EXPECT_TRUE(RenamePreview::rows({}, true).empty());

  std::vector<RenameIntent> intents{{add("f/b.txt"), "z.txt"}, {add("f/a.txt"), "a.txt"}, {add("g/c.txt"), "y.txt"}};
  std::vector<PreviewRow> rows = RenamePreview::rows(intents, true);
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id(), intents[i].source.id());
    EXPECT_EQ(rows[i].intent.filename, intents[i].filename);
    EXPECT_EQ(rows[i].problem, kClean);
  }
  EXPECT_TRUE(rows[0].changed());
  EXPECT_FALSE(rows[1].changed());
}

TEST_F(RenamePreviewTest, TheSameFileTwiceByPathOrByIdentity) {
  FileRecord once = add("f/a.txt");
  EXPECT_EQ(problems({{once, "x.txt"}, {once, "y.txt"}, {add("f/b.txt"), "z.txt"}}),
            (std::vector<Problem>{kSameFile, kSameFile, kClean}));

  // One file met under two paths: taken in, then renamed outside Velotrim and taken in again.
  FileRecord before = add("g/old.txt");
  // Renaming keeps the file's identity, so before still holds the old path and after the new one
  // for a single file.
  move("g/old.txt", "g/new.txt");
  FileRecord after(dir.url("g/new.txt"));
  // Taken alone, before would fail for its missing path or its empty new name; the duplicate
  // verdict has to win over both.
  EXPECT_EQ(problems({{before, ""}, {after, "new.txt"}}), (std::vector<Problem>{kSameFile, kSameFile}))
      << "counted before any other rule";
}

// On FAT and exFAT, files written in one go share a birth time and the inode number is made up:
// two files there are never one because their identities agree. Identities as such a volume
// gives them (this folder is not one, so the disk check then refuses them as changed).
TEST_F(RenamePreviewTest, OnFatTheSameFileIsTheSamePath) {
  add("fat/a.txt");
  add("fat/b.txt");
  const FileIdentity shared{1793, 5000, 1700000000, 120000000, 0x4d44, 1793};
  const FileIdentity folder{1793, 77, 1700000000, 0, 0x4d44, 1793};
  auto fat = [&](const std::string& relative) {
    return detail::FileRecordAccess::make(dir.url(relative), shared, folder);
  };
  EXPECT_EQ(problems({{fat("fat/a.txt"), "x.txt"}, {fat("fat/b.txt"), "y.txt"}}),
            (std::vector<Problem>{kChanged, kChanged}));
  EXPECT_EQ(problems({{fat("fat/a.txt"), "x.txt"}, {fat("fat/a.txt"), "y.txt"}}),
            (std::vector<Problem>{kSameFile, kSameFile}));
  EXPECT_EQ(problems({{fat("fat/A.txt"), "x.txt"}, {fat("fat/a.txt"), "y.txt"}}),
            (std::vector<Problem>{kSameFile, kSameFile}))
      << "one entry of a volume that ignores letter case";
}

TEST_F(RenamePreviewTest, CollisionsIgnoreCaseAndUnicodeFormWithinOneFolder) {
  FileRecord a = add("one/a.txt"), b = add("one/b.txt"), c = add("two/c.txt");
  // Both rows of a pair get the same verdict, so one problem field is enough. The sharp s folds to
  // "ss", which makes the third from last colliding spelling of that word equal "STRASSE"; its
  // literal is split because a following e would be read as another hex digit of the escape. An
  // accent is not folded away, so "cafe.txt" and the accented name stay apart.
  const struct {
    std::string first, second;
    bool secondInOtherFolder;
    Problem problem;
  } cases[] = {
      {"Report.txt", "report.TXT", false, kSameName},
      {kNfc, kNfd, false, kSameName},
      {"CAF\xC3\x89.TXT", kNfd, false, kSameName},
      {"Stra\xC3\x9F" "e.txt", "STRASSE.txt", false, kSameName},
      {"Report.txt", "report.TXT", true, kClean},
      {kNfc, kNfd, true, kClean},
      {"cafe.txt", kNfc, false, kClean},
      {"Report.txt", "Report.txt.bak", false, kClean},
  };
  for (const auto& c2 : cases) {
    std::vector<Problem> got = problems({{a, c2.first}, {c2.secondInOtherFolder ? c : b, c2.second}});
    EXPECT_EQ(got, (std::vector<Problem>{c2.problem, c2.problem})) << c2.first << " / " << c2.second;
  }
}

TEST_F(RenamePreviewTest, SwapsCyclesAndCaseChangesPass) {
  FileRecord a = add("f/a.txt"), b = add("f/b.txt");
  FileRecord x = add("f/x.txt"), y = add("f/y.txt"), z = add("f/z.txt");
  FileRecord c = add("f/c.txt"), keep = add("f/keep.txt");
  // A name is free when its holder in the batch leaves it: a and b swap, x, y and z move round in
  // a ring that closes on "X.TXT" because x leaves that name, and c changes only the case of its
  // own name.
  EXPECT_EQ(problems({{a, "b.txt"}, {b, "a.txt"}, {x, "y.txt"}, {y, "z.txt"}, {z, "X.TXT"}, {c, "C.txt"},
                      {keep, "keep.txt"}}),
            std::vector<Problem>(7, kClean));
}

TEST_F(RenamePreviewTest, AnUnchangedFileStillOccupiesItsName) {
  FileRecord keep = add("f/keep.txt"), other = add("f/other.txt"), elsewhere = add("g/other.txt");
  EXPECT_EQ(problems({{keep, "keep.txt"}, {other, "KEEP.txt"}, {elsewhere, "keep.txt"}}),
            (std::vector<Problem>{kSameName, kSameName, kClean}));
}

// Names that differ only in case or Unicode form can stand side by side on this volume: a file
// that keeps its name is clean whatever its twin does, and only a new name can collide.
TEST_F(RenamePreviewTest, TwinsThatKeepTheirNamesAreClean) {
  // With kept twins the new name "A.TXT" meets both "a.txt" and "A.txt", so all three rows are
  // flagged. With the outside twin, "a.txt" leaves for "x.txt" but "A.txt" stays on disk, so the
  // new name reports kExists.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> batch;  // name in folder f -> proposed name
    std::vector<std::string> outside;
    std::vector<Problem> problems;
  } cases[] = {
      {"twin outside the batch", {{"a.txt", "a.txt"}, {"b.txt", "c.txt"}}, {"A.txt"}, {kClean, kClean}},
      {"Unicode twin outside", {{kNfc, kNfc}, {"b.txt", "c.txt"}}, {kNfd}, {kClean, kClean}},
      {"both twins kept", {{"a.txt", "a.txt"}, {"A.txt", "A.txt"}, {"b.txt", "c.txt"}}, {}, {kClean, kClean, kClean}},
      {"a new name on kept twins", {{"a.txt", "a.txt"}, {"A.txt", "A.txt"}, {"b.txt", "A.TXT"}}, {},
       {kSameName, kSameName, kSameName}},
      {"a new name on the outside twin", {{"a.txt", "x.txt"}, {"b.txt", "A.TXT"}}, {"A.txt"}, {kClean, kExists}},
  };
  for (const auto& c : cases) {
    // The cases share folder f; without this, twins written by an earlier case would count as
    // names outside the batch.
    std::filesystem::remove_all(dir.path("f"));
    std::vector<RenameIntent> intents;
    for (const auto& [name, proposed] : c.batch) intents.push_back({add("f/" + name), proposed});
    for (const std::string& name : c.outside) dir.write("f/" + name);
    EXPECT_EQ(problems(intents), c.problems) << c.what;
  }
}

TEST_F(RenamePreviewTest, NamesOutsideTheBatchAreTaken) {
  FileRecord a = add("f/a.txt");
  dir.write("f/notes.txt");
  dir.mkdir("f/Archive");
  dir.write("f/.config");
  dir.write("f/" + kNfd);
  // The link's target does not exist, yet the link itself holds the name, so "link.TXT" is taken.
  std::filesystem::create_symlink("nowhere", dir.path("f/Link.txt"));
  FileRecord elsewhere = add("g/x.txt");  // in the batch, but in another folder
  dir.write("f/x.txt");
  const struct {
    std::string proposed;
    Problem problem;
  } cases[] = {
      {"Notes.txt", kExists},  {"NOTES.TXT", kExists}, {"archive", kExists}, {"link.TXT", kExists},
      {kNfc, kExists},         {"X.txt", kExists},     {".Config", kDotName}, {"notes.txt.old", kClean},
      {"a.txt", kClean},       {"A.TXT", kClean},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(problems({{a, c.proposed}, {elsewhere, "x.txt"}}), (std::vector<Problem>{c.problem, kClean}))
        << c.proposed;
  }
  // A name on disk that is not UTF-8 is no valid name, not even the one with U+FFFD in its place.
  dir.write("f/bad\xFF.txt");
  EXPECT_EQ(problems({{a, "bad\xEF\xBF\xBD.txt"}}), (std::vector<Problem>{kClean}));
  EXPECT_EQ(problems({{a, "bad\xFF.txt"}}), (std::vector<Problem>{kControl}));
  // The folder of the other file holds none of those names.
  EXPECT_EQ(problems({{elsewhere, "notes.txt"}}), (std::vector<Problem>{kClean}));
}

TEST_F(RenamePreviewTest, FilesThatChangedOnDiskSinceTheyWereAdded) {
  FileRecord deleted = add("f/deleted.txt");
  FileRecord replaced = add("f/replaced.txt");
  FileRecord becameFolder = add("f/folder.txt");
  FileRecord folderReplaced = add("moved/m.txt");
  FileRecord folderLinked = add("linked/l.txt");
  FileRecord intact = add("f/intact.txt");

  ASSERT_EQ(std::remove(dir.path("f/deleted.txt").c_str()), 0);
  // The replacement is created while the old file still exists, so the two cannot share an inode
  // number; removing first could let the new file reuse it and pass for the old one.
  dir.write("f/replaced.txt.new");
  move("f/replaced.txt.new", "f/replaced.txt");
  ASSERT_EQ(std::remove(dir.path("f/folder.txt").c_str()), 0);
  dir.mkdir("f/folder.txt");
  // The folder at this path is a new one afterwards although the file inside is the one that was
  // recorded, so the row fails on the identity of the folder, not of the file.
  move("moved", "moved-away");
  dir.mkdir("moved");
  move("moved-away/m.txt", "moved/m.txt");  // the same file, now in another folder of that name
  move("linked", "linked-real");
  std::filesystem::create_directory_symlink(dir.path("linked-real"), dir.path("linked"));

  // The disk is checked before the Windows rules and the collisions.
  std::vector<RenameIntent> intents{{deleted, "con.txt"},      {replaced, "con.txt"},  {becameFolder, "x.txt"},
                                    {folderReplaced, "y.txt"}, {folderLinked, "z.txt"}, {intact, "y.txt"}};
  // The records deleted and replaced both propose "con.txt", a reserved name and a collision at
  // once, and still report the state of the disk. folderReplaced and intact share "y.txt" but sit
  // in different folders, so intact stays clean.
  EXPECT_EQ(problems(intents, true),
            (std::vector<Problem>{"deleted.txt is missing or no longer accessible.", kChanged,
                                  "folder.txt is not a regular file, or is a symbolic/hard link.", kChanged,
                                  "Cannot safely open linked. Symbolic links and unavailable folders are not "
                                  "supported.",
                                  kClean}));
}

TEST_F(RenamePreviewTest, FilenameAndWindowsRulesInTheirPlace) {
  FileRecord a = add("f/a.txt"), b = add("f/b.txt");
  // Two expectations per name, since the Windows rules apply only on request; the general filename
  // rules give the same answer either way. "CONSOLE.txt" passes because a reserved name has to
  // match the whole part before the dot.
  const struct {
    std::string proposed;
    Problem withoutWindows, withWindows;
  } cases[] = {
      {"", "The filename is empty.", "The filename is empty."},
      {".env", kDotName, kDotName},
      {"a:b.txt", kControl, kControl},
      {std::string(256, 'n'), "The filename exceeds 255 UTF-8 bytes.", "The filename exceeds 255 UTF-8 bytes."},
      {"con.txt", kClean, kDevice},
      {"LPT1", kClean, kDevice},
      {"a?b.txt", kClean, kWindowsChars},
      {"notes.", kClean, "Windows filenames cannot end in a period or space."},
      {"CONSOLE.txt", kClean, kClean},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(problems({{a, c.proposed}}, false), (std::vector<Problem>{c.withoutWindows})) << c.proposed;
    EXPECT_EQ(problems({{a, c.proposed}}, true), (std::vector<Problem>{c.withWindows})) << c.proposed;
  }
  // The Windows rules come before the collision within the batch.
  EXPECT_EQ(problems({{a, "con.txt"}, {b, "CON.txt"}}, false), (std::vector<Problem>{kSameName, kSameName}));
  EXPECT_EQ(problems({{a, "con.txt"}, {b, "CON.txt"}}, true), (std::vector<Problem>{kDevice, kDevice}));
}

TEST_F(RenamePreviewTest, FoldersTheUserCannotRead) {
  FileRecord noread = add("noread/a.txt"), noreadToo = add("noread/b.txt");
  FileRecord nosearch = add("nosearch/c.txt");
  FileRecord open = add("open/d.txt");
  // Mode 0311 allows entering the folder but not listing it; 0644 on the next one allows listing
  // but not reaching the files inside, which is why the two report different problems.
  ASSERT_EQ(::chmod(dir.path("noread").c_str(), 0311), 0);
  ASSERT_EQ(::chmod(dir.path("nosearch").c_str(), 0644), 0);
  testing::allowUnprivilegedAccess(dir);
  ::chmod(dir.path("open").c_str(), 0777);
  ::chmod(dir.path("open/d.txt").c_str(), 0666);

  const std::vector<Problem> expected{
      "Cannot safely open noread. Symbolic links and unavailable folders are not supported.",
      "Cannot safely open noread. Symbolic links and unavailable folders are not supported.",
      "c.txt is missing or no longer accessible.", kClean};
  // Root ignores permission bits, so the preview has to run without privileges for the modes above
  // to matter.
  int status = testing::runUnprivileged([&] {
    std::vector<Problem> got = problems({{noread, "x.txt"}, {noreadToo, "b.txt"}, {nosearch, "y.txt"}, {open, "z.txt"}});
    int failed = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] != expected[i]) {
        std::fprintf(stderr, "row %zu: got \"%s\"\n", i, got[i].value_or("no problem").c_str());
        // The index is shifted by one so that a mismatch in row 0 is not taken for success; with
        // several mismatches the last one is returned.
        failed = static_cast<int>(i) + 1;
      }
    }
    return failed;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(RenamePreviewTest, SortedIsNaturalThenByPathAndStable) {
  // Digits compare as numbers and case is ignored: File1, file2, file10. The two "x.txt" records
  // tie by name, so their paths decide, a before b.
  FileRecord ten = add("a/file10.txt"), two = add("a/file2.txt"), one = add("b/File1.txt");
  FileRecord xb = add("b/x.txt"), xa = add("a/x.txt");
  FileRecord early = add("c/same.txt");
  dir.write("c/same.txt.new");
  // Two files in turn at one path: early and late agree in name and path and differ in identity,
  // so it takes a stable sort to keep them in input order.
  move("c/same.txt.new", "c/same.txt");
  FileRecord late(dir.url("c/same.txt"));
  ASSERT_NE(early.identity(), late.identity());

  auto names = [](const std::vector<FileRecord>& records) {
    std::vector<std::string> out;
    for (const FileRecord& r : records) out.push_back(r.id());
    return out;
  };
  EXPECT_EQ(names(RenamePreview::sorted({ten, xb, two, one, xa})),
            names({one, two, ten, xa, xb}));
  EXPECT_EQ(names(RenamePreview::sorted({xa, xb})), names({xa, xb}));
  EXPECT_EQ(names(RenamePreview::sorted({xb, xa})), names({xa, xb}));
  // Folder names need not be UTF-8: their bytes still order the paths.
  FileRecord inFF = add("bad\xFF/x.txt"), inFE = add("bad\xFE/x.txt");
  EXPECT_EQ(names(RenamePreview::sorted({inFF, inFE})), names({inFE, inFF}));
  for (const auto& order : {std::vector<FileRecord>{early, late}, std::vector<FileRecord>{late, early}}) {
    std::vector<FileRecord> sorted = RenamePreview::sorted(order);
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].identity(), order[0].identity()) << "equal paths keep their order";
    EXPECT_EQ(sorted[1].identity(), order[1].identity());
  }
  EXPECT_TRUE(RenamePreview::sorted({}).empty());

  // No disk access: records of files that are gone sort all the same.
  std::filesystem::remove_all(dir.path("a"));
  EXPECT_EQ(names(RenamePreview::sorted({ten, two})), names({two, ten}));
}

}  // namespace
}  // namespace velotrim
