#include "velotrim/rename_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "journal/engine_steps.h"
#include "safety/file_record_access.h"
#include "errors.h"
#include "temp_dir.h"
#include "velotrim/error.h"

namespace velotrim {
namespace {

using testing::messageOf;

using testing::TempDir;

const std::string kInterrupted = "An interrupted batch needs recovery first.";
// One message serves two refusals: a list over the limit, and a list that names the same file
// twice.
const std::string kTooMany = "A batch must contain at most 5,000 unique files.";
const std::string kStoppedPrefix = "The batch stopped safely: ";
const std::string kStoppedSuffix =
    " A recovery journal was kept. Use Recover original names before another batch. Do not move any .velotrim "
    "files.";

// Every name in a folder with its content.
std::map<std::string, std::string> contents(const std::string& folder) {
  // The map orders by name, so the unspecified order of directory iteration cannot affect a
  // comparison.
  std::map<std::string, std::string> result;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    result[item.path().filename().string()] = testing::readFile(item.path().string());
  }
  return result;
}

// Members are initialised in the order they are declared and each uses ones above it, so this
// order must stay: the temporary folder, the files in it, the engine, then the steps.
class EngineTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::string files = temp.mkdir("files");
  // The journal folder stands beside "files", not in it, so journal files never show up in
  // contents(files).
  RenameEngine engine{Url::file(temp.path("journal"))};
  detail::EngineSteps steps{engine.directory()};

  // The file is recorded when this is called. A test that changes the file afterwards therefore
  // hands the engine an outdated record, which some tests do on purpose.
  RenameIntent intent(const std::string& name, const std::string& newName, const std::string& folder = "files") {
    return RenameIntent{FileRecord(Url::file(temp.path(folder + "/" + name))), newName};
  }
  bool journalHas(const std::string& name) const { return testing::exists(temp.path("journal/" + name)); }
};

TEST_F(EngineTest, InitCreatesThePrivateFolderAndRefusesALinkedOne) {
  struct stat st {};
  ASSERT_EQ(::stat(temp.path("journal").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: full access for the owner, none
  // for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(engine.directory(), Url::file(temp.path("journal")));
  // A path with ".." and a trailing slash must come down to the same folder, otherwise two engines
  // could disagree about where the journal is.
  RenameEngine again(Url::file(temp.path("journal/../journal/")));
  EXPECT_EQ(again.directory().path(), temp.path("journal"));

  ASSERT_EQ(::symlink(temp.path("journal").c_str(), temp.path("linked").c_str()), 0);
  EXPECT_EQ(messageOf([&] { RenameEngine linked(Url::file(temp.path("linked"))); }),
            "Cannot safely open linked. Symbolic links and unavailable folders are not supported.");
  EXPECT_EQ(messageOf([&] { RenameEngine relative(Url::file("relative/journal")); }), "Choose a local folder.");
  EXPECT_EQ(messageOf([&] { RenameEngine web(Url::other("https://example.com/journal")); }), "Choose a local folder.");
  // The refusal has to come before any folder is created, or the relative path would have left one
  // in the working directory.
  EXPECT_FALSE(testing::exists("relative"));
  temp.write("plain", "x");
  try {
    RenameEngine onAFile(Url::file(temp.path("plain/journal")));
    ADD_FAILURE() << "a journal folder under a file was accepted";
  } catch (const SystemError& error) {
    // The parent is a plain file, so the system's own code must reach the caller. An exception of
    // another type would escape this catch and fail the test.
    EXPECT_EQ(error.code(), ENOTDIR);
  }
}

TEST_F(EngineTest, SwapRenamesUndoesAndReports) {
  temp.write("files/a.txt", "A");
  temp.write("files/b.txt", "B");
  temp.write("files/same.txt", "S");
  // Both final names are taken at the start, so neither file can go straight to its new name; each
  // has to pass through a staging name first.
  engine.execute({intent("a.txt", "b.txt"), intent("b.txt", "a.txt"), intent("same.txt", "same.txt")});
  EXPECT_EQ(contents(files), (std::map<std::string, std::string>{{"a.txt", "B"}, {"b.txt", "A"}, {"same.txt", "S"}}));
  EXPECT_FALSE(engine.hasRecovery());
  EXPECT_EQ(engine.undoCount(), 2);  // the unchanged file is not journaled

  std::optional<RenameReport> report = engine.completedReport();
  ASSERT_TRUE(report);
  // Entries follow the order of the intents, and the unchanged same.txt is left out here as well.
  EXPECT_EQ(report->entries, (std::vector<RenameReport::Entry>{{"a.txt", "b.txt", "Renamed"}, {"b.txt", "a.txt", "Renamed"}}));
  EXPECT_EQ(report->changedCount, 2);
  EXPECT_TRUE(report->completed);
  EXPECT_EQ(report->batchID, steps.read(steps.journalFile("undo.json")).id);

  engine.undo();
  EXPECT_EQ(contents(files), (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}, {"same.txt", "S"}}));
  EXPECT_FALSE(journalHas("undo.json"));
  EXPECT_FALSE(journalHas("active.json"));
  EXPECT_EQ(engine.undoCount(), 0);
  EXPECT_FALSE(engine.completedReport());
  // Undo uses up its journal: it is not kept as a batch that could be undone in turn, so a second
  // undo finds nothing.
  EXPECT_EQ(messageOf([&] { engine.undo(); }), "No readable rename journal was found.");
}

TEST_F(EngineTest, PrepareRefusesBeforeWritingAnything) {
  temp.write("files/a.txt", "A");
  temp.write("files/b.txt", "B");
  RenameIntent a = intent("a.txt", "c.txt");
  EXPECT_EQ(messageOf([&] { engine.execute({intent("a.txt", "a.txt")}); }), "There are no filename changes to apply.");
  EXPECT_EQ(messageOf([&] { engine.execute(std::vector<RenameIntent>(5001, a)); }), kTooMany);
  // Uniqueness goes by the file and not by the whole intent: the two new names differ, yet a.txt
  // is listed twice.
  EXPECT_EQ(messageOf([&] { engine.execute({a, intent("a.txt", "d.txt")}); }), kTooMany);
  // Here a.txt is not part of the batch, so its name will not become free. In a swap the same
  // target is accepted because its holder moves too.
  EXPECT_EQ(messageOf([&] { engine.execute({intent("b.txt", "a.txt")}); }),
            "b.txt: A file or folder with this name already exists.");
  // Renamed by another program after the preview.
  ASSERT_EQ(::rename(temp.path("files/a.txt").c_str(), temp.path("files/moved.txt").c_str()), 0);
  EXPECT_EQ(messageOf([&] { engine.execute({a}); }), "a.txt: a.txt is missing or no longer accessible.");
  // The first file still exists as moved.txt, so its inode cannot be reused and this file surely
  // has another identity, although the path matches the record again.
  temp.write("files/a.txt", "another file");
  EXPECT_EQ(messageOf([&] { engine.execute({a}); }), "a.txt: This file changed or moved. Remove it and add it again.");
  EXPECT_FALSE(journalHas("active.json"));
  EXPECT_FALSE(journalHas("undo.json"));
  EXPECT_EQ(contents(files),
            (std::map<std::string, std::string>{{"moved.txt", "A"}, {"a.txt", "another file"}, {"b.txt", "B"}}));
}

TEST_F(EngineTest, InterruptedBatchBlocksExecuteAndUndoUntilRecovered) {
  temp.write("files/a.txt", "A");
  temp.write("files/b.txt", "B");
  engine.execute({intent("a.txt", "a2.txt")});
  // Writes active.json and moves nothing, which is the state of a batch stopped just after its
  // first journal write. undo.json from the batch before is still there.
  RenameJournal interrupted = steps.prepare({intent("b.txt", "b2.txt")}, JournalPurpose::rename);
  EXPECT_TRUE(engine.hasRecovery());
  EXPECT_FALSE(engine.completedReport());  // hidden while a batch is open, though undo.json is there
  EXPECT_EQ(engine.undoCount(), 1);
  EXPECT_EQ(engine.journalFolders(true), std::vector<Url>{Url::file(files, true)});
  EXPECT_EQ(messageOf([&] { engine.execute({intent("b.txt", "b3.txt")}); }), kInterrupted);
  EXPECT_EQ(messageOf([&] { engine.undo(); }), kInterrupted);

  // Half of pass 1 done by hand: recovery finds the file under its staging name.
  detail::EngineSteps::move(interrupted.entries[0].original, interrupted.entries[0].staging,
                            interrupted.entries[0].identity, interrupted.entries[0].parentIdentity);
  // Recovery takes the file from its staging name back to b.txt and removes active.json. The
  // earlier batch is not touched, so a2.txt keeps its new name.
  engine.recover();
  EXPECT_FALSE(engine.hasRecovery());
  EXPECT_EQ(contents(files), (std::map<std::string, std::string>{{"a2.txt", "A"}, {"b.txt", "B"}}));
  EXPECT_EQ(engine.undoCount(), 1);  // a roll-back leaves the previous batch undoable
  engine.undo();
  EXPECT_EQ(contents(files), (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}}));
}

TEST_F(EngineTest, RecoverCompletesABatchWhoseMovesWereAllRecorded) {
  temp.write("files/a.txt", "A");
  RenameJournal journal = steps.prepare({intent("a.txt", "z.txt")}, JournalPurpose::rename);
  const JournalEntry& entry = journal.entries[0];
  detail::EngineSteps::move(entry.original, entry.staging, entry.identity, entry.parentIdentity);
  detail::EngineSteps::move(entry.staging, entry.final, entry.identity, entry.parentIdentity);
  // This flag decides the direction of recovery. Once it is saved as true, the moves stand and the
  // journal becomes the one to undo; while it is false, recovery would take z.txt back to a.txt.
  journal.completed = true;
  steps.persist(journal, steps.journalFile("active.json"));
  engine.recover();
  EXPECT_EQ(contents(files), (std::map<std::string, std::string>{{"z.txt", "A"}}));
  EXPECT_FALSE(engine.hasRecovery());
  EXPECT_EQ(steps.read(steps.journalFile("undo.json")), journal);
}

TEST_F(EngineTest, RecoverNamesTheFileItCannotFind) {
  temp.write("gone/a.txt", "A");
  steps.prepare({intent("a.txt", "b.txt", "gone")}, JournalPurpose::rename);
  std::filesystem::remove_all(temp.path("gone"));  // the volume is not mounted
  EXPECT_EQ(messageOf([&] { engine.recover(); }),
            "Recovery cannot find the original a.txt. Reconnect its volume or restore it to a recorded location, "
            "then retry. The journal remains in " +
                temp.path("journal") + ".");
  // A failed recovery keeps the journal, since it is the record of where the files belong and the
  // retry needs it.
  EXPECT_TRUE(engine.hasRecovery());
}

TEST_F(EngineTest, UndoFollowsIdentityNotContent) {
  temp.write("files/a.txt", "A");
  temp.write("files/b.txt", "B");
  engine.execute({intent("a.txt", "a2.txt"), intent("b.txt", "b2.txt")});
  temp.write("files/a2.txt", "edited in place");  // same inode: still the batch's file
  engine.undo();
  EXPECT_EQ(contents(files), (std::map<std::string, std::string>{{"a.txt", "edited in place"}, {"b.txt", "B"}}));

  engine.execute({intent("a.txt", "a3.txt"), intent("b.txt", "b3.txt")});
  // Replaced by a copy: same name and content, another file.
  ASSERT_EQ(::rename(temp.path("files/b3.txt").c_str(), temp.path("files/old").c_str()), 0);
  // The batch's own file lives on as "old", so this one must have a different inode. Equal name
  // and content are not enough for undo.
  temp.write("files/b3.txt", "B");
  EXPECT_EQ(messageOf([&] { engine.undo(); }), "b3.txt was replaced or moved. Undo cannot safely continue.");
  // One replaced file stops the whole undo before the first move: a3.txt keeps its name although
  // it could have gone back.
  EXPECT_EQ(contents(files),
            (std::map<std::string, std::string>{{"a3.txt", "edited in place"}, {"b3.txt", "B"}, {"old", "B"}}));
  EXPECT_FALSE(engine.hasRecovery());
  // No journal was opened and undo.json still lists both files, so undo can be tried again once
  // the file is back.
  EXPECT_EQ(engine.undoCount(), 2);
}

// Undo finds a batch again on a volume attached again under another device number, but not on
// another volume holding the same inodes and birth times: ext4 and btrfs derive their ID from the
// volume (btrfs from the subvolume too, so a snapshot put in the subvolume's place differs), and
// that ID must match. A journal written before the ID was kept is judged as before.
TEST_F(EngineTest, UndoAcrossMountsNeedsTheVolumesOwnID) {
  temp.write("files/a.txt", "A");
  engine.execute({intent("a.txt", "b.txt")});
  const Url undoFile = steps.journalFile("undo.json");
  const RenameJournal journal = steps.read(undoFile);
  const FileIdentity recorded = journal.entries[0].identity;
  if (recorded.fileSystemType != 0xEF53 && recorded.fileSystemType != 0x9123683E) {
    GTEST_SKIP() << "the temporary folder is on neither ext4 nor btrfs";
  }
  if (recorded.birthSeconds == 0 && recorded.birthNanos == 0) GTEST_SKIP() << "no birth time on this volume";
  auto attachedAgain = [&](uint64_t fileSystemType, uint64_t fileSystemID) {
    RenameJournal moved = journal;
    for (FileIdentity* identity : {&moved.entries[0].identity, &moved.entries[0].parentIdentity}) {
      identity->device += 1;
      identity->fileSystemType = fileSystemType;
      identity->fileSystemID = fileSystemID;
    }
    return moved;
  };
  steps.persist(attachedAgain(recorded.fileSystemType, recorded.fileSystemID ^ 1), undoFile);
  EXPECT_EQ(messageOf([&] { engine.undo(); }), "b.txt was replaced or moved. Undo cannot safely continue.");
  steps.persist(attachedAgain(0, 0), undoFile);
  engine.undo();
  EXPECT_EQ(contents(files), (std::map<std::string, std::string>{{"a.txt", "A"}}));
}

// On FAT the kernel numbers a file anew whenever it forgot it, so two records of one file may
// disagree on the inode; one name in two ASCII cases is one file there. Files written together
// share a birth time and still are two. Identities as such a volume gives them.
TEST_F(EngineTest, PrepareCountsFatFilesByTheirPaths) {
  temp.write("files/a.txt", "A");
  temp.write("files/b.txt", "B");
  auto fat = [&](const std::string& name, uint64_t inode) {
    return RenameIntent{detail::FileRecordAccess::make(Url::file(temp.path("files/" + name)),
                                                       FileIdentity{7, inode, 1700000000, 120000000, 0x4d44, 7},
                                                       FileIdentity{7, 2, 1700000000, 0, 0x4d44, 7}),
                        "new-" + name};
  };
  EXPECT_EQ(messageOf([&] { engine.execute({fat("a.txt", 10), fat("A.txt", 11)}); }), kTooMany);
  // Not one file twice; refused only because this folder is not on FAT.
  EXPECT_EQ(messageOf([&] { engine.execute({fat("a.txt", 10), fat("b.txt", 11)}); }),
            "a.txt: This file changed or moved. Remove it and add it again.");
  EXPECT_FALSE(journalHas("active.json"));
}

// Names that differ only in case or Unicode form stand side by side here; the batch that took
// them apart can always be undone, and the no-replace move still keeps every other name.
TEST_F(EngineTest, UndoGivesBackTwinNamesThatStoodSideBySide) {
  // The same visible name in two byte forms: C3 A9 is the accented letter as one code point, while
  // CC 81 is a combining accent after a plain "e".
  const std::string nfc = "Caf\xC3\xA9.txt", nfd = "Cafe\xCC\x81.txt";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> renames;  // name -> new name
    std::vector<std::string> outside;                           // twins the batch leaves alone
  } cases[] = {
      {"both case twins", {{"a.txt", "x.txt"}, {"A.txt", "y.txt"}}, {}},
      {"both Unicode twins", {{nfc, "x.txt"}, {nfd, "y.txt"}}, {}},
      {"one twin, the other outside", {{"a.txt", "x.txt"}}, {"A.txt"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(files);
    std::filesystem::create_directory(files);
    std::map<std::string, std::string> before;
    // Each file's content is its own name, so twins that came back under each other's names would
    // show in the comparison.
    for (const auto& [name, newName] : c.renames) before[name] = name;
    for (const std::string& name : c.outside) before[name] = name;
    for (const auto& [name, content] : before) temp.write("files/" + name, content);
    std::vector<RenameIntent> intents;
    // Intents are built only after the files are written, because each one records the file as it
    // stands.
    for (const auto& [name, newName] : c.renames) intents.push_back(intent(name, newName));
    ASSERT_EQ(messageOf([&] { engine.execute(intents); }), "(no error)") << c.what;
    EXPECT_EQ(messageOf([&] { engine.undo(); }), "(no error)") << c.what;
    EXPECT_EQ(contents(files), before) << c.what;
    EXPECT_EQ(engine.undoCount(), 0) << c.what;
  }
}

TEST_F(EngineTest, DamagedOrForeignUndoJournal) {
  temp.write("journal/undo.json", "{");
  // The count treats an unreadable journal as nothing to undo, while the report below raises an
  // error for the same file.
  EXPECT_EQ(engine.undoCount(), 0);
  EXPECT_EQ(messageOf([&] { engine.completedReport(); }),
            "The rename journal is damaged. Keep it for support; no files were changed.");

  temp.write("files/a.txt", "A");
  RenameJournal journal = steps.prepare({intent("a.txt", "b.txt")}, JournalPurpose::undo);
  // With active.json in place the report would come back empty before undo.json was looked at, so
  // the open batch has to go first.
  steps.removeDurably(steps.journalFile("active.json"));
  journal.completed = true;
  // Replaces the damaged undo.json with a readable, completed journal whose purpose is undo. The
  // count takes its one entry, but a receipt needs a rename.
  steps.persist(journal, steps.journalFile("undo.json"));
  EXPECT_EQ(engine.undoCount(), 1);
  EXPECT_EQ(messageOf([&] { engine.completedReport(); }),
            "The last batch is not a completed rename. No receipt is available.");
}

TEST_F(EngineTest, JournalFoldersAreSortedAndUnique) {
  for (const char* path : {"B/x/1", "B/x/2", "A/y/1", "A/y/2", "A/yy/1"}) temp.write(path, "f");
  // The folders arrive as B/x, A/y, B/x, A/yy, A/y: repeats are not adjacent, and one path is a
  // prefix of another. Five files must give three folders in path order.
  engine.execute({intent("1", "r1", "B/x"), intent("1", "r1", "A/y"), intent("2", "r2", "B/x"),
                  intent("1", "r1", "A/yy"), intent("2", "r2", "A/y")});
  EXPECT_EQ(engine.journalFolders(false),
            (std::vector<Url>{Url::file(temp.path("A/y"), true), Url::file(temp.path("A/yy"), true),
                              Url::file(temp.path("B/x"), true)}));
  // True asks for the open batch's journal, and this batch has completed, so only undo.json is
  // left.
  EXPECT_EQ(messageOf([&] { engine.journalFolders(true); }), "No readable rename journal was found.");
}

// Linux keeps a precomposed and a decomposed spelling apart: they are two folders, each listed
// once, next to each other, however the entries interleave.
TEST_F(EngineTest, JournalFoldersKeepTwoSpellingsOfOneNameOnceEach) {
  const std::string composed = "Caf\xC3\xA9";
  const std::string decomposed = "Cafe\xCC\x81";
  for (const std::string& folder : {composed, decomposed}) {
    for (const char* name : {"1", "2"}) temp.write(folder + "/" + name, "f");
  }
  // The spellings alternate on purpose. If sorting ranked them as equal, the four entries could
  // stay alternating, and dropping only adjacent repeats would then list each folder twice.
  engine.execute({intent("1", "r1", composed), intent("1", "r1", decomposed), intent("2", "r2", composed),
                  intent("2", "r2", decomposed)});
  std::vector<Url> folders = engine.journalFolders(false);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_NE(folders[0], folders[1]);
}

TEST_F(EngineTest, MoveChecksFolderAndIdentityAndNeverReplaces) {
  temp.write("files/a.txt", "A");
  temp.write("files/b.txt", "B");
  temp.write("other/c.txt", "C");
  FileRecord a(Url::file(temp.path("files/a.txt")));
  FileRecord b(Url::file(temp.path("files/b.txt")));
  const FileIdentity folder = detail::FileRecordAccess::parentIdentity(a);
  const std::string changed = "The file or its folder changed. No replacement was made.";
  auto moveMessage = [&](const std::string& from, const std::string& to, const FileIdentity& identity,
                         const FileIdentity& parent) {
    return messageOf([&] { detail::EngineSteps::move(temp.path(from), temp.path(to), identity, parent); });
  };
  EXPECT_EQ(moveMessage("files/a.txt", "other/a.txt", a.identity(), folder), "A rename must stay in its original folder.");
  EXPECT_EQ(moveMessage("files/a.txt", "files/b.txt", a.identity(), folder),
            "Cannot rename a.txt: File exists. Nothing was overwritten.");
  // The path is right but the identity is b.txt's, so the move must compare the file it finds with
  // the one it was given.
  EXPECT_EQ(moveMessage("files/a.txt", "files/z.txt", b.identity(), folder), changed);
  // The file matches this time, but its own identity is passed as the folder's, which tests the
  // folder check alone.
  EXPECT_EQ(moveMessage("files/a.txt", "files/z.txt", a.identity(), a.identity()), changed);
  EXPECT_EQ(moveMessage("files/gone.txt", "files/z.txt", a.identity(), folder),
            "gone.txt is missing or no longer accessible.");
  // After five refusals both files still have their names and contents, and no z.txt has appeared.
  EXPECT_EQ(contents(temp.path("files")), (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}}));
}

size_t openDescriptors() {
  size_t count = 0;
  // The iterator's own descriptor is counted too. It adds one to every call, so two counts can
  // still be compared.
  for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(EngineTest, NoDescriptorOutlivesAnOperationWhateverItsEnd) {
  temp.write("files/a.txt", "A");
  temp.write("files/b.txt", "B");
  // Taken after the fixture is built, so anything the engine holds open for its lifetime is in
  // both counts.
  const size_t before = openDescriptors();
  engine.execute({intent("a.txt", "b.txt"), intent("b.txt", "a.txt")});
  messageOf([&] { engine.execute({intent("a.txt", "a.txt")}); });
  // Leaves a batch open on purpose, so that the following calls fail at different points: undo is
  // blocked, recovery misses its file, and the move gets a wrong folder identity.
  RenameJournal journal = steps.prepare({intent("a.txt", "c.txt")}, JournalPurpose::rename);
  messageOf([&] { engine.undo(); });  // blocked by the open batch
  ASSERT_EQ(::rename(temp.path("files/a.txt").c_str(), temp.path("files/away").c_str()), 0);
  messageOf([&] { engine.recover(); });  // cannot find the file
  messageOf([&] { detail::EngineSteps::move(temp.path("files/away"), temp.path("files/x"), journal.entries[0].identity,
                                            journal.entries[0].identity); });
  ASSERT_EQ(::rename(temp.path("files/away").c_str(), temp.path("files/a.txt").c_str()), 0);
  // With a.txt back in place recovery only has to close the open batch, which had moved nothing.
  // The undo after it then reverses the swap from the start of the test.
  engine.recover();
  engine.undo();
  engine.hasRecovery();
  engine.undoCount();
  engine.completedReport();
  messageOf([&] { engine.journalFolders(true); });
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(contents(files), (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}}));
}

}  // namespace
}  // namespace velotrim
