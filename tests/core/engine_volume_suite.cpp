// The engine on real volumes, as a user meets them: a full ext4 disk, a FAT volume through FUSE
// that cannot rename without the risk of replacing a file, and an ext4 image attached again under
// another device number. The journal stays on the ordinary temporary folder, as a user's does in
// ~/.local/share, while the batch's files lie on the volume, as on a USB disk. Making the
// volumes needs root, loop devices or /dev/fuse and their tools: where the machine lacks one,
// the test skips and says why.
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine_child_run.h"
#include "errors.h"
#include "fault_inject.h"
#include "journal/engine_steps.h"
#include "platform/system_error.h"
#include "temp_dir.h"
#include "velotrim/rename_engine.h"
#include "volume.h"

namespace velotrim {
namespace {

using testing::Call;
using testing::messageOf;
using testing::TempDir;
using State = std::map<std::string, std::string>;  // name -> content, in one folder

std::string stopped(const std::string& message) {
  return "The batch stopped safely: " + message +
         " A recovery journal was kept. Use Recover original names before another batch. Do not move any "
         ".velotrim files.";
}

std::string cannotFind(const std::string& name, const std::string& journal) {
  return "Recovery cannot find the original " + name +
         ". Reconnect its volume or restore it to a recorded location, then retry. The journal remains in " +
         journal + ".";
}

State contents(const std::string& folder) {
  State state;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    state[item.path().filename().string()] = testing::readFile(item.path().string());
  }
  return state;
}

size_t stagingNames(const std::string& folder) {
  size_t count = 0;
  for (const auto& [name, content] : contents(folder)) count += name.rfind(".velotrim-", 0) == 0;
  return count;
}

// The file moves that body makes, as the fault injector logs them (it only counts, nothing fails).
size_t fileMovesOf(const std::string& log, const std::function<void()>& body) {
  ::setenv("VELOTRIM_FAULT_LOG", log.c_str(), 1);
  velotrim_fault_arm();
  std::string failure = messageOf(body);
  velotrim_fault_disarm();
  ::unsetenv("VELOTRIM_FAULT_LOG");
  EXPECT_EQ(failure, "(no error)");
  size_t moves = 0;
  for (const Call& call : testing::readCalls(log)) moves += testing::isFileMove(call);
  return moves;
}

std::vector<RenameIntent> intentsFor(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& renames) {
  std::vector<RenameIntent> intents;
  for (const auto& [name, newName] : renames) {
    intents.push_back({FileRecord(Url::file(folder + "/" + name)), newName});
  }
  return intents;
}

// A batch stopped by a full disk recovers while the disk is still full: recovery moves back
// only the files that reached their staging names and leaves those still at their original
// names alone, so it needs no room that the folder does not have.
TEST(FullDisk, RecoveryNeedsNoFreeSpace) {
  if (std::string why = testing::Ext4Volume::unavailable(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* name;
    bool execute;    // run the batch; otherwise only write its journal
    size_t keepKib;  // left free after filling, so that pass 1 gets some way
  } cases[] = {
      {"stopped by ENOSPC in pass 1", true, 2},
      {"journal written, nothing moved", false, 0},
  };
  for (const auto& c : cases) {
    TempDir temp;
    // Folders without hashed indexes: a name then goes into any free slot of its folder, so each
    // original name finds the slot it left. In a hashed folder a name may only go into the block
    // of its hash, which the staging names (random per batch) may have filled, and recovery then
    // waits, with its journal, for a block to be freed.
    testing::Ext4Volume volume(temp, "disk", 4096, 1024, "^dir_index");
    // Short names fill the folder's blocks; the longer staging names need new ones.
    std::vector<std::pair<std::string, std::string>> renames;
    State before;
    for (int i = 0; i < 300; ++i) {
      char name[8], newName[8];
      std::snprintf(name, sizeof name, "n%03d", i);
      std::snprintf(newName, sizeof newName, "m%03d", i);
      before[name] = "content of " + std::string(name);
      volume.write(std::string("f/") + name, before[name]);
      renames.emplace_back(name, newName);
    }
    const std::string folder = volume.path("f");
    RenameEngine engine(Url::file(temp.path("journal")));
    const std::vector<RenameIntent> intents = intentsFor(folder, renames);
    volume.fill(c.keepKib);

    size_t staged = 0;
    if (c.execute) {
      const std::string message = messageOf([&] { engine.execute(intents); });
      staged = stagingNames(folder);
      ASSERT_GT(staged, 0u) << c.name;
      ASSERT_LT(staged, renames.size()) << c.name;
      // Pass 1 runs in order: the first file still at its original name is the one that failed.
      EXPECT_EQ(message, stopped("Cannot rename " + renames[staged].first + ": " + platform::errorText(ENOSPC) +
                                 ". Nothing was overwritten."))
          << c.name;
    } else {
      detail::EngineSteps{engine.directory()}.prepare(intents, JournalPurpose::rename);
    }
    struct statvfs space {};
    ASSERT_EQ(::statvfs(volume.root().c_str(), &space), 0);
    EXPECT_EQ(space.f_bavail, 0u) << c.name << ": the disk must still be full";

    EXPECT_EQ(fileMovesOf(temp.path("calls.log"), [&] { engine.recover(); }), staged) << c.name;
    EXPECT_EQ(contents(folder), before) << c.name;
    EXPECT_FALSE(engine.hasRecovery()) << c.name;
    EXPECT_FALSE(testing::exists(temp.path("journal/active.json"))) << c.name;
  }
}

// FAT through FUSE refuses renameat2's RENAME_NOREPLACE, and Velotrim never renames at the risk
// of replacing a file: the batch stops at its first move with nothing moved, recovery only
// removes the journal, and the next batch on another volume runs.
TEST(NoReplaceRenames, BatchStopsBeforeAnythingMoves) {
  if (std::string why = testing::FatFuseVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempDir temp;
  testing::FatFuseVolume volume(temp, "fat", 8192);
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> renames;
  } cases[] = {
      {"one file", {{"x.jpg", "y.jpg"}}},
      {"swap", {{"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"}}},
      {"case only", {{"photo.jpg", "Photo.jpg"}}},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string tag = std::to_string(number++);
    const std::string folder = volume.path("case" + tag);
    State before;
    for (const auto& [name, newName] : c.renames) {
      before[name] = "content of " + name;
      testing::writeFile(folder + "/" + name, before[name]);
    }
    RenameEngine engine(Url::file(temp.path("journal" + tag)));
    EXPECT_EQ(messageOf([&] { engine.execute(intentsFor(folder, c.renames)); }),
              stopped("Cannot rename " + c.renames[0].first +
                      ": this volume cannot rename without the risk of replacing a file. Nothing was overwritten."))
        << c.name;
    EXPECT_EQ(contents(folder), before) << c.name;
    EXPECT_TRUE(engine.hasRecovery()) << c.name;

    EXPECT_EQ(fileMovesOf(temp.path("calls.log"), [&] { engine.recover(); }), 0u) << c.name;
    EXPECT_EQ(contents(folder), before) << c.name;
    EXPECT_FALSE(engine.hasRecovery()) << c.name;

    temp.write("elsewhere" + tag + "/n.txt", "N");
    EXPECT_EQ(messageOf([&] { engine.execute(intentsFor(temp.path("elsewhere" + tag), {{"n.txt", "m.txt"}})); }),
              "(no error)")
        << c.name;
    EXPECT_EQ(contents(temp.path("elsewhere" + tag)), (State{{"m.txt", "N"}})) << c.name;
  }
}

// A volume attached again comes back under another device number. Recovery and undo still find
// its files and their folder by inode and birth time, and still refuse a file or folder that is
// not the one recorded; a file record taken before is refused as a changed file, as ever.
TEST(AttachedAgain, RecoveryAndUndoFindTheSameFiles) {
  if (std::string why = testing::Ext4Volume::unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::pair<std::string, std::string>> renames{
      {"a.txt", "b.txt"}, {"b.txt", "c.txt"}, {"c.txt", "a.txt"}, {"d.txt", "e.txt"}};
  auto childArgs = [&](const std::string& journal, const std::string& folder) {
    std::vector<std::string> args{journal, "execute"};
    for (const auto& [name, newName] : renames) {
      args.push_back(folder + "/" + name);
      args.push_back(newName);
    }
    return args;
  };
  // Where the child is killed: after the sync of the last move of pass 1, found in a clean run.
  size_t betweenThePasses = 0;
  {
    TempDir clean;
    for (const auto& [name, newName] : renames) clean.write("f/" + name, name);
    ASSERT_EQ(testing::runChild(childArgs(clean.path("journal"), clean.path("f")),
                                {{"VELOTRIM_FAULT_LOG", clean.path("calls.log")}})
                  .outcome,
              "ok");
    betweenThePasses = testing::syncAfterFileMove(testing::readCalls(clean.path("calls.log")), renames.size());
    ASSERT_GT(betweenThePasses, 0u);
  }

  enum class Stop { betweenThePasses, completed, notStarted };
  enum class Action { recover, undo, execute };
  // The folder's files once their folder is replaced by a new one of the same name.
  auto replaceFolder = [](const std::string& folder) {
    std::filesystem::rename(folder, folder + "-old");
    std::filesystem::create_directory(folder);
    for (const auto& item : std::filesystem::directory_iterator(folder + "-old")) {
      std::filesystem::rename(item.path(), folder + "/" + item.path().filename().string());
    }
  };
  // The named file replaced by a copy: same name and content, another inode.
  auto replaceByCopy = [](const std::string& file) {
    const std::string content = testing::readFile(file);
    std::filesystem::rename(file, file + "-kept");
    testing::writeFile(file, content);
  };
  const struct {
    const char* name;
    Stop stop;
    Action action;
    std::function<void(const std::string& folder, const std::string& firstStaging)> change;
    bool refused;
  } cases[] = {
      {"recovery/between the passes", Stop::betweenThePasses, Action::recover, nullptr, false},
      {"recovery/file replaced by a copy", Stop::betweenThePasses, Action::recover,
       [&](const std::string&, const std::string& staging) { replaceByCopy(staging); }, true},
      {"recovery/folder replaced", Stop::betweenThePasses, Action::recover,
       [&](const std::string& folder, const std::string&) { replaceFolder(folder); }, true},
      {"undo/last batch", Stop::completed, Action::undo, nullptr, false},
      {"undo/file replaced by a copy", Stop::completed, Action::undo,
       [&](const std::string& folder, const std::string&) { replaceByCopy(folder + "/b.txt"); }, true},
      {"undo/folder replaced", Stop::completed, Action::undo,
       [&](const std::string& folder, const std::string&) { replaceFolder(folder); }, true},
      {"rename/file records taken before", Stop::notStarted, Action::execute, nullptr, true},
  };
  for (const auto& c : cases) {
    TempDir temp;
    testing::Ext4Volume volume(temp, "usb", 8192);
    const std::string folder = volume.path("f");
    const std::string journal = temp.path("journal");
    State before, after;
    for (const auto& [name, newName] : renames) {
      before[name] = "content of " + name;
      after[newName] = before[name];
      volume.write("f/" + name, before[name]);
    }
    const FileIdentity recorded = FileRecord(Url::file(folder + "/a.txt")).identity();
    ASSERT_TRUE(recorded.birthSeconds != 0 || recorded.birthNanos != 0) << c.name << ": the image gives no birth time";
    const std::vector<RenameIntent> intents = intentsFor(folder, renames);
    std::string firstStaging;
    if (c.stop == Stop::betweenThePasses) {
      ASSERT_TRUE(testing::runChild(childArgs(journal, folder), {{"VELOTRIM_FAULT_AT", std::to_string(betweenThePasses)},
                                                                 {"VELOTRIM_FAULT_ACTION", "crash"}})
                      .killed)
          << c.name;
      detail::EngineSteps steps{Url::file(journal)};
      firstStaging = steps.read(steps.journalFile("active.json")).entries[0].staging;
      ASSERT_EQ(stagingNames(folder), renames.size()) << c.name;
    } else if (c.stop == Stop::completed) {
      RenameEngine(Url::file(journal)).execute(intents);
      ASSERT_EQ(contents(folder), after) << c.name;
    }

    const dev_t device = volume.device();
    volume.attachAgain();
    ASSERT_NE(volume.device(), device) << c.name;
    if (c.change) c.change(folder, firstStaging);
    const State changed = contents(folder);

    RenameEngine engine(Url::file(journal));
    std::string message;
    std::string refusal;
    switch (c.action) {
      case Action::recover:
        message = messageOf([&] { engine.recover(); });
        refusal = cannotFind("a.txt", journal);
        break;
      case Action::undo:
        message = messageOf([&] { engine.undo(); });
        refusal = "b.txt was replaced or moved. Undo cannot safely continue.";
        break;
      case Action::execute:
        message = messageOf([&] { engine.execute(intents); });
        refusal = "a.txt: This file changed or moved. Remove it and add it again.";
        break;
    }
    if (c.refused) {
      EXPECT_EQ(message, refusal) << c.name;
      EXPECT_EQ(contents(folder), changed) << c.name << ": nothing may move";
      EXPECT_EQ(engine.hasRecovery(), c.stop == Stop::betweenThePasses) << c.name;
      EXPECT_EQ(engine.undoCount(), c.stop == Stop::completed ? static_cast<int64_t>(renames.size()) : 0) << c.name;
    } else {
      EXPECT_EQ(message, "(no error)") << c.name;
      EXPECT_EQ(contents(folder), before) << c.name;
      EXPECT_FALSE(engine.hasRecovery()) << c.name;
      EXPECT_EQ(engine.undoCount(), 0) << c.name;
    }
  }
}

}  // namespace
}  // namespace velotrim
