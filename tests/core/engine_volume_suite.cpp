// The engine on real volumes, as a user meets them: a full ext4 disk, a FAT volume through FUSE
// and an NFS export that cannot rename without the risk of replacing a file, images attached
// again under another device number, FAT32 and exFAT sticks without inode numbers of their own,
// an ext4 folder and a Samba share that ignore letter case, a btrfs snapshot. The journal stays
// on the ordinary temporary folder, as a user's does in ~/.local/share, while the batch's files
// lie on the volume, as on a USB disk. Making the volumes needs root, loop devices or /dev/fuse,
// the kernel's file systems and their tools: where the machine lacks one, the test skips and says
// why (under CI=true it fails). The kernel's volumes are made on the test machine (tests/vm).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_child_run.h"
#include "errors.h"
#include "fault_inject.h"
#include "journal/engine_steps.h"
#include "platform/filesystem.h"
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

using Renames = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> childArgs(const std::string& journal, const std::string& folder, const Renames& renames) {
  std::vector<std::string> args{journal, "execute"};
  for (const auto& [name, newName] : renames) {
    args.push_back(folder + "/" + name);
    args.push_back(newName);
  }
  return args;
}

// The calls of a clean run of the batch in its own process, as the fault injector numbers and
// logs them into `log` (nothing fails): where the crash runs are to be killed.
std::vector<Call> callsOfACleanRun(const std::string& journal, const std::string& folder, const Renames& renames,
                                   const std::string& log) {
  EXPECT_EQ(testing::runChild(childArgs(journal, folder, renames), {{"VELOTRIM_FAULT_LOG", log}}).outcome, "ok");
  return testing::readCalls(log);
}

// Runs the batch in its own process and kills it (SIGKILL) once the call numbered `call` is
// made; whether it was killed.
bool killedAt(size_t call, const std::string& journal, const std::string& folder, const Renames& renames) {
  return testing::runChild(childArgs(journal, folder, renames),
                           {{"VELOTRIM_FAULT_AT", std::to_string(call)}, {"VELOTRIM_FAULT_ACTION", "crash"}})
      .killed;
}

std::string volumeFull(const std::string& folder) {
  return "The volume that holds " + folder +
         " is full, so recovery could not give every file its original name back. Nothing was lost, and the "
         "recovery journal was kept. Free some space on that volume, then choose Recover original names again.";
}

// Takes every block that the volume could still give a folder: what delayed allocation handed
// back after the fill, or preallocations released since, go to one-block files until not even a
// new folder (one block) can be made. The volume is then full as recovery starts, every time.
void useUpFreeBlocks(const testing::Ext4Volume& volume) {
  const std::string probe = volume.path("probe");
  const std::string block(1024, 'x');
  for (int i = 0;; ++i) {
    ASSERT_LT(i, 1000) << "the volume does not fill";
    if (::mkdir(probe.c_str(), 0700) != 0) {
      ASSERT_EQ(errno, ENOSPC);
      break;
    }
    ASSERT_EQ(::rmdir(probe.c_str()), 0);
    const std::string topUp = volume.path("top-up-" + std::to_string(i));
    const int fd = ::open(topUp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    (void)!::write(fd, block.data(), block.size());  // refused once nothing is left
    ::fsync(fd);
    ::syncfs(fd);
    ::close(fd);
  }
  struct statvfs space {};
  ASSERT_EQ(::statvfs(volume.root().c_str(), &space), 0);
  ASSERT_EQ(space.f_bavail, 0u) << "the disk must be full";
  ASSERT_GT(space.f_favail, 0u) << "full of data, not out of inodes";
}

// Takes, with empty files of the shortest names, the room of `folder` that the name `needed`
// would go into, until a file of that name cannot be made there without a new block: on ext4
// a plain folder puts a name into any gap large enough, a hashed one only into the block of its
// hash. Other files and the batch's own staging names fill that room by chance; here it is sure.
void takeTheRoomOf(const std::string& folder, const std::string& needed) {
  const std::string probe = folder + "/" + needed;
  const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int i = 0;; ++i) {
    ASSERT_LT(i, 36 * 36 * 36) << "the room for " << needed << " does not fill";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC) << needed;
      return;
    }
    ::close(fd);
    ASSERT_EQ(::unlink(probe.c_str()), 0);
    // Four letters: the smallest entry a folder holds, so it fits wherever the probe would.
    const std::string name{'q', digits[i / 1296], digits[i / 36 % 36], digits[i % 36]};
    const int filler = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (filler >= 0) {
      ::close(filler);
    } else {
      ASSERT_EQ(errno, ENOSPC) << name;  // its own block was full: another filler goes elsewhere
    }
  }
}

bool isHashedFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  const bool read = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return read && (flags & FS_INDEX_FL) != 0;
}

// A folder of 300 files with four-letter names ("n000" to "n299", renamed to "m000" to "m299"): the
// short names fill its blocks, the staging names need more.
struct FullFolder {
  std::vector<std::pair<std::string, std::string>> renames;
  State before;

  explicit FullFolder(const testing::Ext4Volume& volume) {
    for (int i = 0; i < 300; ++i) {
      char name[8], newName[8];
      std::snprintf(name, sizeof name, "n%03d", i);
      std::snprintf(newName, sizeof newName, "m%03d", i);
      before[name] = "content of " + std::string(name);
      volume.write(std::string("f/") + name, before[name]);
      renames.emplace_back(name, newName);
    }
  }
};

// A batch stopped by a full disk recovers while the disk is still full, where each name goes back
// into room that its folder still has: a plain folder (no hashed index), stopped in pass 1 or
// before it. Recovery moves back only the files that reached their staging names and leaves
// those still at their original names alone.
TEST(FullDisk, RecoveryNeedsNoFreeSpaceWhereEveryNameHasItsRoom) {
  VELOTRIM_SKIP_UNLESS_AVAILABLE(testing::Ext4Volume::unavailable());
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
    testing::Ext4Volume volume(temp, "disk", 4096, 1024, "^dir_index");
    const FullFolder files(volume);
    const std::string folder = volume.path("f");
    RenameEngine engine(Url::file(temp.path("journal")));
    const std::vector<RenameIntent> intents = intentsFor(folder, files.renames);
    volume.fill(c.keepKib);

    size_t staged = 0;
    if (c.execute) {
      const std::string message = messageOf([&] { engine.execute(intents); });
      staged = stagingNames(folder);
      ASSERT_GT(staged, 0u) << c.name;
      ASSERT_LT(staged, files.renames.size()) << c.name;
      // Pass 1 runs in order: the first file still at its original name is the one that failed.
      EXPECT_EQ(message, stopped("Cannot rename " + files.renames[staged].first + ": " + platform::errorText(ENOSPC) +
                                 ". Nothing was overwritten."))
          << c.name;
    } else {
      detail::EngineSteps{engine.directory()}.prepare(intents, JournalPurpose::rename);
    }
    ASSERT_FALSE(isHashedFolder(folder)) << c.name;
    useUpFreeBlocks(volume);

    EXPECT_EQ(fileMovesOf(temp.path("calls.log"), [&] { engine.recover(); }), staged) << c.name;
    EXPECT_EQ(contents(folder), files.before) << c.name;
    EXPECT_FALSE(engine.hasRecovery()) << c.name;
    EXPECT_FALSE(testing::exists(temp.path("journal/active.json"))) << c.name;
  }
}

// Where a name can only go back into a new block of its folder (a hashed folder, or a plain one
// after a stop in pass 2, when the room of the names has gone), recovery on the full disk says
// that the volume is full, keeps its journal and moves nothing; once space is freed it
// gives every file its original name back, and the other files of the folder are untouched.
TEST(FullDisk, RecoveryThatNeedsABlockSaysTheVolumeIsFullUntilSpaceIsFreed) {
  VELOTRIM_SKIP_UNLESS_AVAILABLE(testing::Ext4Volume::unavailable());
  const struct {
    const char* name;
    const char* features;
    bool hashed;
    size_t finalNames;  // of a batch stopped in pass 2: files at their final names; otherwise the
                        // batch runs on the full disk and stops in pass 1
  } cases[] = {
      {"hashed folder, stopped by ENOSPC in pass 1", "", true, 0},
      {"plain folder, stopped in pass 2", "^dir_index", false, 5},
  };
  for (const auto& c : cases) {
    TempDir temp;
    testing::Ext4Volume volume(temp, "disk", 16384, 1024, c.features);
    const FullFolder files(volume);
    const std::string folder = volume.path("f");
    RenameEngine engine(Url::file(temp.path("journal")));
    detail::EngineSteps steps{engine.directory()};
    const std::vector<RenameIntent> intents = intentsFor(folder, files.renames);

    std::string needed;  // the name that the first move of recovery gives
    if (c.finalNames == 0) {
      volume.fill(2);
      ASSERT_NE(messageOf([&] { engine.execute(intents); }), "(no error)") << c.name;
      const size_t staged = stagingNames(folder);
      ASSERT_GT(staged, 0u) << c.name;
      ASSERT_LT(staged, files.renames.size()) << c.name;
      needed = files.renames[staged - 1].first;  // pass B, from the last staged file back
    } else {
      // As a batch that a crash stopped after c.finalNames moves of pass 2.
      const RenameJournal journal = steps.prepare(intents, JournalPurpose::rename);
      for (const JournalEntry& e : journal.entries) {
        detail::EngineSteps::move(e.original, e.staging, e.identity, e.parentIdentity);
      }
      for (size_t i = 0; i < c.finalNames; ++i) {
        const JournalEntry& e = journal.entries[i];
        detail::EngineSteps::move(e.staging, e.final, e.identity, e.parentIdentity);
      }
      volume.fill();
      // pass A, from the last final name back to its staging name
      needed = Url::file(journal.entries[c.finalNames - 1].staging).lastPathComponent();
    }
    ASSERT_EQ(isHashedFolder(folder), c.hashed) << c.name;
    useUpFreeBlocks(volume);
    takeTheRoomOf(folder, needed);
    State withFillers = contents(folder);
    const std::string pending = testing::readFile(temp.path("journal/active.json"));

    EXPECT_EQ(messageOf([&] { engine.recover(); }), volumeFull(folder)) << c.name;
    EXPECT_TRUE(engine.hasRecovery()) << c.name;
    EXPECT_EQ(testing::readFile(temp.path("journal/active.json")), pending) << c.name;
    EXPECT_EQ(contents(folder), withFillers) << c.name << ": nothing moves";

    std::filesystem::remove(volume.path("filler"));
    EXPECT_EQ(messageOf([&] { engine.recover(); }), "(no error)") << c.name;
    EXPECT_FALSE(engine.hasRecovery()) << c.name;
    State expected = files.before;
    for (const auto& [name, content] : withFillers) {
      if (name.rfind("q", 0) == 0) expected[name] = content;
    }
    EXPECT_EQ(contents(folder), expected) << c.name;
  }
}

// A volume whose renameat2 refuses RENAME_NOREPLACE, where Velotrim never renames at the risk
// of replacing a file: the batch stops at its first move with nothing moved, recovery only
// removes the journal, and the next batch on another volume runs.
void batchStopsBeforeAnythingMoves(const TempDir& temp, const testing::Volume& volume) {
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

// FAT through FUSE, as sshfs, ntfs-3g and most FUSE volumes.
TEST(NoReplaceRenames, BatchStopsBeforeAnythingMoves) {
  VELOTRIM_SKIP_UNLESS_AVAILABLE(testing::FatFuseVolume::unavailable());
  TempDir temp;
  testing::FatFuseVolume volume(temp, "fat", 8192);
  batchStopsBeforeAnythingMoves(temp, volume);
}

// A volume attached again comes back under another device number. Recovery and undo still find
// its files and their folder by inode and birth time, and still refuse a file or folder that is
// not the one recorded, also a new file that was given the inode of a deleted one: undo refuses
// it, recovery takes the recorded file for gone and leaves the new one alone. A file record
// taken before is refused as a changed file, as ever.
TEST(AttachedAgain, RecoveryAndUndoFindTheSameFiles) {
  VELOTRIM_SKIP_UNLESS_AVAILABLE(testing::Ext4Volume::unavailable());
  const std::vector<std::pair<std::string, std::string>> renames{
      {"a.txt", "b.txt"}, {"b.txt", "c.txt"}, {"c.txt", "a.txt"}, {"d.txt", "e.txt"}};
  // Where the child is killed: after the sync of the last move of pass 1, found in a clean run.
  size_t betweenThePasses = 0;
  {
    TempDir clean;
    for (const auto& [name, newName] : renames) clean.write("f/" + name, name);
    const std::vector<Call> calls =
        callsOfACleanRun(clean.path("journal"), clean.path("f"), renames, clean.path("calls.log"));
    betweenThePasses = testing::syncAfterFileMove(calls, renames.size());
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
  // The named file deleted, and a new one made that the volume gives the same inode: only the
  // birth time tells them apart.
  auto replaceReusingInode = [](const std::string& file) {
    struct stat old {};
    ASSERT_EQ(::stat(file.c_str(), &old), 0);
    const std::string content = testing::readFile(file);
    std::filesystem::remove(file);
    for (int i = 0; i < 64; ++i) {
      const std::string candidate = testing::writeFile(file + "-new" + std::to_string(i), content);
      struct stat made {};
      ASSERT_EQ(::stat(candidate.c_str(), &made), 0);
      if (made.st_ino == old.st_ino) {
        std::filesystem::rename(candidate, file);
        for (int j = 0; j < i; ++j) std::filesystem::remove(file + "-new" + std::to_string(j));
        return;
      }
    }
    FAIL() << "the volume never gave inode " << old.st_ino << " again";
  };
  // What recovery does: every file back; nothing moved and the journal kept; or every file back
  // but a.txt, which is gone and is left alone (whatever now has one of its names stays).
  enum class Outcome { restored, refused, aLeftAlone };
  const struct {
    const char* name;
    Stop stop;
    Action action;
    std::function<void(const std::string& folder, const std::string& firstStaging)> change;
    Outcome outcome;
  } cases[] = {
      {"recovery/between the passes", Stop::betweenThePasses, Action::recover, nullptr, Outcome::restored},
      {"recovery/file replaced by a copy", Stop::betweenThePasses, Action::recover,
       [&](const std::string&, const std::string& staging) { replaceByCopy(staging); }, Outcome::aLeftAlone},
      {"recovery/file replaced by one with its inode", Stop::betweenThePasses, Action::recover,
       [&](const std::string&, const std::string& staging) { replaceReusingInode(staging); }, Outcome::aLeftAlone},
      {"recovery/folder replaced", Stop::betweenThePasses, Action::recover,
       [&](const std::string& folder, const std::string&) { replaceFolder(folder); }, Outcome::refused},
      {"undo/last batch", Stop::completed, Action::undo, nullptr, Outcome::restored},
      {"undo/file replaced by a copy", Stop::completed, Action::undo,
       [&](const std::string& folder, const std::string&) { replaceByCopy(folder + "/b.txt"); }, Outcome::refused},
      {"undo/file replaced by one with its inode", Stop::completed, Action::undo,
       [&](const std::string& folder, const std::string&) { replaceReusingInode(folder + "/b.txt"); },
       Outcome::refused},
      {"undo/folder replaced", Stop::completed, Action::undo,
       [&](const std::string& folder, const std::string&) { replaceFolder(folder); }, Outcome::refused},
      {"rename/file records taken before", Stop::notStarted, Action::execute, nullptr, Outcome::refused},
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
      ASSERT_TRUE(killedAt(betweenThePasses, journal, folder, renames)) << c.name;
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
    if (::testing::Test::HasFatalFailure()) return;
    const State changed = contents(folder);

    RenameEngine engine(Url::file(journal));
    std::string message;
    std::string refusal;
    std::vector<Url> notFound;
    switch (c.action) {
      case Action::recover:
        message = messageOf([&] { notFound = engine.recover().notFound; });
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
    if (c.outcome == Outcome::refused) {
      EXPECT_EQ(message, refusal) << c.name;
      EXPECT_EQ(contents(folder), changed) << c.name << ": nothing may move";
      EXPECT_EQ(engine.hasRecovery(), c.stop == Stop::betweenThePasses) << c.name;
      EXPECT_EQ(engine.undoCount(), c.stop == Stop::completed ? static_cast<int64_t>(renames.size()) : 0) << c.name;
      continue;
    }
    State expected = before;
    if (c.outcome == Outcome::aLeftAlone) {
      // The other files come back from their staging names; what stands under a.txt's stays.
      expected = changed;
      const std::string batch = Url::file(firstStaging).lastPathComponent();
      for (size_t i = 1; i < renames.size(); ++i) expected.erase(batch.substr(0, batch.size() - 1) + std::to_string(i));
      for (size_t i = 1; i < renames.size(); ++i) expected[renames[i].first] = before.at(renames[i].first);
      EXPECT_EQ(notFound, std::vector<Url>{Url::file(folder + "/a.txt")}) << c.name;
    } else {
      EXPECT_EQ(notFound, std::vector<Url>{}) << c.name;
    }
    EXPECT_EQ(message, "(no error)") << c.name;
    EXPECT_EQ(contents(folder), expected) << c.name;
    EXPECT_FALSE(engine.hasRecovery()) << c.name;
    EXPECT_EQ(engine.undoCount(), 0) << c.name;
  }
}

// The volumes that a user's kernel mounts itself and that may lack inode numbers of their own or
// ignore letter case: FAT32 and exFAT sticks, an ext4 folder with casefolding, a Samba share.
// Their tests run on the test machine (tests/vm), whose kernel has them all.
struct VolumeKind {
  const char* name;
  std::string (*unavailable)();
  std::unique_ptr<testing::Volume> (*make)(const TempDir&);
  bool reusesInodes;   // a file created where one was deleted gets its inode number back
  bool forgetsInodes;  // no inode numbers on disk: the kernel makes them up anew when it forgot a file
  // How far a recorded birth time may lie from the one found (an SMB client makes one up, in
  // whole seconds, for a file made through its mount, until the share is mounted again).
  std::chrono::milliseconds birthTolerance{0};
};

template <typename Kind>
std::unique_ptr<testing::Volume> make(const TempDir& temp) {
  return std::make_unique<Kind>(temp, "volume");
}

const VolumeKind kernelKinds[] = {
    {"vfat", &testing::VfatVolume::unavailable, &make<testing::VfatVolume>, false, true},
    {"exfat", &testing::ExfatVolume::unavailable, &make<testing::ExfatVolume>, false, true},
    {"ext4_casefold", &testing::CasefoldExt4Volume::unavailable, &make<testing::CasefoldExt4Volume>, true, false},
    {"cifs", &testing::CifsVolume::unavailable, &make<testing::CifsVolume>, true, false, std::chrono::seconds(2)},
};

void PrintTo(const VolumeKind& kind, std::ostream* out) { *out << kind.name; }
std::string kindName(const ::testing::TestParamInfo<VolumeKind>& info) { return info.param.name; }

// The folder's files and contents as named after `renames`, from `before`.
State renamed(const State& before, const Renames& renames) {
  State after = before;
  for (const auto& [name, newName] : renames) after.erase(name);
  for (const auto& [name, newName] : renames) after[newName] = before.at(name);
  return after;
}

class KernelVolumes : public ::testing::TestWithParam<VolumeKind> {
 protected:
  void SetUp() override { VELOTRIM_SKIP_UNLESS_AVAILABLE(GetParam().unavailable()); }
};

// Twenty files, half of them given new names and half only another letter case, all renamed and
// undone, each under its exact spelling.
TEST_P(KernelVolumes, BatchOfTwentyCompletesAndUndoes) {
  TempDir temp;
  auto volume = GetParam().make(temp);
  const std::string folder = volume->makeFolder("f");
  Renames renames;
  State before;
  for (int i = 0; i < 10; ++i) {
    char name[16], newName[16], photo[16], newPhoto[16];
    std::snprintf(name, sizeof name, "note%02d.txt", i);
    std::snprintf(newName, sizeof newName, "memo%02d.txt", i);
    std::snprintf(photo, sizeof photo, "photo%02d.jpg", i);
    std::snprintf(newPhoto, sizeof newPhoto, "Photo%02d.JPG", i);
    renames.emplace_back(name, newName);
    renames.emplace_back(photo, newPhoto);
  }
  for (const auto& [name, newName] : renames) {
    before[name] = "content of " + name;
    testing::writeFile(folder + "/" + name, before[name]);
  }
  RenameEngine engine(Url::file(temp.path("journal")));
  ASSERT_EQ(messageOf([&] { engine.execute(intentsFor(folder, renames)); }), "(no error)");
  EXPECT_EQ(contents(folder), renamed(before, renames));
  EXPECT_EQ(engine.undoCount(), 20);
  ASSERT_EQ(messageOf([&] { engine.undo(); }), "(no error)");
  EXPECT_EQ(contents(folder), before);
  EXPECT_FALSE(engine.hasRecovery());
  EXPECT_EQ(engine.undoCount(), 0);
}

// Case-only changes first: once their final moves are made, a volume that ignores case finds
// each of them under its original path too, and only the folder's listing tells that the
// spelling is the final one.
const Renames interruptedRenames{
    {"photo.jpg", "Photo.jpg"}, {"note.txt", "NOTE.TXT"}, {"a.txt", "b.txt"}, {"b.txt", "a.txt"}};
const Renames earlierRenames{{"x.txt", "X.txt"}, {"y.txt", "z.txt"}};

// A batch killed at each of its moves in turn, after a completed batch: `forget` then makes the
// kernel forget the volume's files (unplugged and plugged in elsewhere, or caches dropped);
// recovery in a fresh process gives back the exact names that the batch started from, and the
// undo that follows, the names from before the completed batch.
void recoversAtEveryMove(const VolumeKind& kind, const std::function<void(testing::Volume&)>& forget) {
  State original;
  for (const auto& renames : {earlierRenames, interruptedRenames}) {
    for (const auto& [name, newName] : renames) original[name] = "content of " + name;
  }
  const State afterEarlier = renamed(original, earlierRenames);
  // The numbers of the calls that move a file, from a clean run on the same kind of volume.
  std::vector<size_t> moves;
  {
    TempDir clean;
    auto volume = kind.make(clean);
    const std::string folder = volume->makeFolder("f");
    for (const auto& [name, content] : afterEarlier) testing::writeFile(folder + "/" + name, content);
    const std::vector<Call> calls =
        callsOfACleanRun(clean.path("journal"), folder, interruptedRenames, clean.path("calls.log"));
    for (size_t i = 0; i < calls.size(); ++i) {
      if (testing::isFileMove(calls[i])) moves.push_back(i + 1);
    }
    ASSERT_EQ(moves.size(), 2 * interruptedRenames.size());
  }
  for (size_t k = 0; k < moves.size(); ++k) {
    const std::string at = "killed at move " + std::to_string(k + 1);
    TempDir temp;
    auto volume = kind.make(temp);
    const std::string folder = volume->makeFolder("f");
    const std::string journal = temp.path("journal");
    for (const auto& [name, content] : original) testing::writeFile(folder + "/" + name, content);
    ASSERT_EQ(messageOf([&] { RenameEngine(Url::file(journal)).execute(intentsFor(folder, earlierRenames)); }),
              "(no error)");
    ASSERT_TRUE(killedAt(moves[k], journal, folder, interruptedRenames)) << at;
    forget(*volume);
    EXPECT_EQ(testing::runChild({journal, "recover"}, {}).outcome, "ok") << at;
    EXPECT_EQ(contents(folder), afterEarlier) << at;
    EXPECT_EQ(testing::runChild({journal, "undo"}, {}).outcome, "ok") << at;
    EXPECT_EQ(contents(folder), original) << at;
    RenameEngine engine(Url::file(journal));
    EXPECT_FALSE(engine.hasRecovery()) << at;
    EXPECT_EQ(engine.undoCount(), 0) << at;
  }
}

// Files written together on FAT and exFAT share a birth time, so after a swap each fits the
// other's name: only the order of the moves tells whose file stands where. The swap comes first
// and a plain rename after it, so that nothing else settles it. The batch is killed at each of
// its moves, and the recovery that follows at each of its calls in turn before it runs again.
TEST_P(KernelVolumes, SwapOfFilesBornTogetherRecoversFromEveryStop) {
  const VolumeKind& kind = GetParam();
  if (!kind.forgetsInodes) return;  // elsewhere the inode tells the two files apart
  const Renames renames{{"a.txt", "b.txt"}, {"b.txt", "a.txt"}, {"c.txt", "d.txt"}};
  State original;
  for (const auto& [name, newName] : renames) original[name] = "content of " + name;
  // Writes the files until all share one birth time (10 ms steps on these volumes).
  auto writeBornTogether = [&](const std::string& folder) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::set<std::pair<int64_t, int64_t>> births;
      for (const auto& [name, content] : original) {
        testing::writeFile(folder + "/" + name, content);
        const platform::StatResult status = platform::statAt(AT_FDCWD, (folder + "/" + name).c_str(), 0);
        births.emplace(status.status.identity.birthSeconds, status.status.identity.birthNanos);
      }
      if (births.size() == 1) return;
      for (const auto& [name, content] : original) std::filesystem::remove(folder + "/" + name);
    }
    FAIL() << "no three files with one birth time";
  };
  std::vector<size_t> moves;
  {
    TempDir clean;
    auto volume = kind.make(clean);
    const std::string folder = volume->makeFolder("f");
    writeBornTogether(folder);
    const std::vector<Call> calls = callsOfACleanRun(clean.path("journal"), folder, renames, clean.path("calls.log"));
    for (size_t i = 0; i < calls.size(); ++i) {
      if (testing::isFileMove(calls[i])) moves.push_back(i + 1);
    }
    ASSERT_EQ(moves.size(), 2 * renames.size());
  }
  for (size_t k = 0; k < moves.size(); ++k) {
    for (size_t recoveryCall = 1;; ++recoveryCall) {
      const std::string at = "batch killed at move " + std::to_string(k + 1) + ", recovery at call " +
                             std::to_string(recoveryCall);
      TempDir temp;
      auto volume = kind.make(temp);
      const std::string folder = volume->makeFolder("f");
      const std::string journal = temp.path("journal");
      writeBornTogether(folder);
      ASSERT_TRUE(killedAt(moves[k], journal, folder, renames)) << at;
      const testing::ChildResult first = testing::runChild(
          {journal, "recover"},
          {{"VELOTRIM_FAULT_AT", std::to_string(recoveryCall)}, {"VELOTRIM_FAULT_ACTION", "crash"}});
      if (first.killed && RenameEngine(Url::file(journal)).hasRecovery()) {
        EXPECT_EQ(testing::runChild({journal, "recover"}, {}).outcome, "ok") << at;
      }
      EXPECT_EQ(contents(folder), original) << at;
      EXPECT_FALSE(RenameEngine(Url::file(journal)).hasRecovery()) << at;
      if (!first.killed) {
        EXPECT_EQ(first.outcome, "ok") << at;
        break;
      }
    }
  }
}

// Files at the top of a stick, as cameras and copies put them: FAT keeps no birth time for its
// root folder, which is known there by being the root. A batch killed between its passes is
// recovered after a re-plug, and the next batch is undone after another.
TEST_P(KernelVolumes, BatchAtTheTopOfTheVolumeRecoversAndUndoes) {
  const VolumeKind& kind = GetParam();
  if (!kind.forgetsInodes) return;  // only FAT and exFAT make their root's identity up
  TempDir temp;
  auto volume = kind.make(temp);
  const std::string folder = volume->root();
  const std::string journal = temp.path("journal");
  const Renames renames{{"a.txt", "b.txt"}, {"b.txt", "a.txt"}, {"dsc1.jpg", "Holiday 1.jpg"}};
  State original;
  for (const auto& [name, newName] : renames) {
    original[name] = "content of " + name;
    testing::writeFile(folder + "/" + name, original[name]);
  }
  size_t betweenThePasses = 0;
  {
    TempDir clean;
    auto other = kind.make(clean);
    for (const auto& [name, content] : original) testing::writeFile(other->root() + "/" + name, content);
    betweenThePasses = testing::syncAfterFileMove(
        callsOfACleanRun(clean.path("journal"), other->root(), renames, clean.path("calls.log")), renames.size());
    ASSERT_GT(betweenThePasses, 0u);
  }
  ASSERT_TRUE(killedAt(betweenThePasses, journal, folder, renames));
  volume->attachAgain();
  EXPECT_EQ(testing::runChild({journal, "recover"}, {}).outcome, "ok");
  EXPECT_EQ(contents(folder), original);
  ASSERT_EQ(messageOf([&] { RenameEngine(Url::file(journal)).execute(intentsFor(folder, renames)); }), "(no error)");
  volume->attachAgain();
  EXPECT_EQ(testing::runChild({journal, "undo"}, {}).outcome, "ok");
  EXPECT_EQ(contents(folder), original);
}

TEST_P(KernelVolumes, InterruptedBatchRecoversOnAnotherDevice) {
  recoversAtEveryMove(GetParam(), [](testing::Volume& volume) {
    const dev_t device = volume.device();
    volume.attachAgain();
    ASSERT_NE(volume.device(), device);
  });
}

// A file at a recorded path that is not the recorded file, found after the volume came back:
// undo and recovery refuse it and move nothing.
TEST_P(KernelVolumes, AnotherFileAtARecordedPathIsRefused) {
  const VolumeKind& kind = GetParam();
  const Renames renames{{"a.txt", "b.txt"}, {"c.txt", "C.txt"}};
  enum class Change { copy, recreated, recreatedWithItsInode, createdLater };
  const struct {
    const char* name;
    Change change;
  } changes[] = {
      {"a copy in its place", Change::copy},
      {"deleted and created again", Change::recreated},
      {"deleted and created again with its inode number", Change::recreatedWithItsInode},
      {"moved away, another created at its path later", Change::createdLater},
  };
  // Where the child is killed: after the sync of the last move of pass 1, from a clean run.
  size_t betweenThePasses = 0;
  {
    TempDir clean;
    auto volume = kind.make(clean);
    const std::string folder = volume->makeFolder("f");
    for (const auto& [name, newName] : renames) testing::writeFile(folder + "/" + name, name);
    const std::vector<Call> calls = callsOfACleanRun(clean.path("journal"), folder, renames, clean.path("calls.log"));
    betweenThePasses = testing::syncAfterFileMove(calls, renames.size());
    ASSERT_GT(betweenThePasses, 0u);
  }
  for (const bool recovery : {false, true}) {
    for (const auto& c : changes) {
      if (c.change == Change::recreatedWithItsInode && !kind.reusesInodes) continue;
      const std::string name = std::string(recovery ? "recovery/" : "undo/") + c.name;
      TempDir temp;
      auto volume = kind.make(temp);
      const std::string folder = volume->makeFolder("f");
      const std::string journal = temp.path("journal");
      for (const auto& [file, newName] : renames) testing::writeFile(folder + "/" + file, "content of " + file);
      std::string changed;  // the path whose file is replaced
      if (recovery) {
        ASSERT_TRUE(killedAt(betweenThePasses, journal, folder, renames)) << name;
        detail::EngineSteps steps{Url::file(journal)};
        changed = steps.read(steps.journalFile("active.json")).entries[0].staging;
      } else {
        ASSERT_EQ(messageOf([&] { RenameEngine(Url::file(journal)).execute(intentsFor(folder, renames)); }),
                  "(no error)");
        changed = folder + "/b.txt";
      }
      volume->attachAgain();
      const std::string content = testing::readFile(changed);
      struct stat old {};
      ASSERT_EQ(::stat(changed.c_str(), &old), 0) << name;
      // A file made within the tolerance of the recorded birth time is taken for it (the README
      // says so); here the new file comes later, as an editor's next save or a new copy does.
      if (kind.birthTolerance.count() > 0) std::this_thread::sleep_for(kind.birthTolerance + std::chrono::milliseconds(500));
      switch (c.change) {
        case Change::copy:
          std::filesystem::rename(changed, folder + "/kept");
          testing::writeFile(changed, content);
          break;
        case Change::recreated:
        case Change::recreatedWithItsInode:
          std::filesystem::remove(changed);
          testing::writeFile(changed, content);
          break;
        case Change::createdLater:
          std::filesystem::create_directory(folder + "/away");
          std::filesystem::rename(changed, folder + "/away/kept");
          testing::writeFile(folder + "/other", "other");
          testing::writeFile(changed, content);
          break;
      }
      if (c.change == Change::recreatedWithItsInode) {
        struct stat now {};
        ASSERT_EQ(::stat(changed.c_str(), &now), 0) << name;
        ASSERT_EQ(now.st_ino, old.st_ino) << name << ": the volume gave the new file another inode number";
      }
      const State before = contents(folder);
      RenameEngine engine(Url::file(journal));
      if (recovery) {
        // The recorded file is gone: recovery leaves what stands in its place alone, gives the
        // other file its name back, finishes, and names the one it did not find.
        detail::EngineSteps steps{Url::file(journal)};
        const std::string otherStaging = steps.read(steps.journalFile("active.json")).entries[1].staging;
        RecoveryOutcome outcome;
        EXPECT_EQ(messageOf([&] { outcome = engine.recover(); }), "(no error)") << name;
        EXPECT_EQ(outcome.notFound, std::vector<Url>{Url::file(folder + "/a.txt")}) << name;
        EXPECT_FALSE(engine.hasRecovery()) << name;
        State expected = before;
        expected["c.txt"] = expected.at(Url::file(otherStaging).lastPathComponent());
        expected.erase(Url::file(otherStaging).lastPathComponent());
        EXPECT_EQ(contents(folder), expected) << name;
      } else {
        EXPECT_EQ(messageOf([&] { engine.undo(); }), "b.txt was replaced or moved. Undo cannot safely continue.")
            << name;
        EXPECT_EQ(engine.undoCount(), 2) << name;
        EXPECT_EQ(contents(folder), before) << name << ": nothing may move";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, KernelVolumes, ::testing::ValuesIn(kernelKinds), kindName);

// FAT and exFAT have no inode numbers on disk: the kernel numbers each file anew whenever it
// forgot it, within one mount too.
class ForgottenInodes : public KernelVolumes {};

TEST_P(ForgottenInodes, InterruptedBatchRecoversAfterTheCachesAreDropped) {
  recoversAtEveryMove(GetParam(), [](testing::Volume& volume) {
    const std::string probe = volume.write("probe", "p");
    struct stat before {}, after {};
    ASSERT_EQ(::stat(probe.c_str(), &before), 0);
    // A file still being written back stays in memory: the kernel forgets it a moment later.
    for (int tries = 0; tries < 10 && (tries == 0 || after.st_ino == before.st_ino); ++tries) {
      testing::dropCaches();
      ASSERT_EQ(::stat(probe.c_str(), &after), 0);
    }
    ASSERT_NE(after.st_ino, before.st_ino) << "the kernel kept its inode numbers";
    std::filesystem::remove(probe);
  });
}

std::vector<VolumeKind> kindsThatForgetInodes() {
  std::vector<VolumeKind> kinds;
  for (const VolumeKind& kind : kernelKinds) {
    if (kind.forgetsInodes) kinds.push_back(kind);
  }
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForgottenInodes, ::testing::ValuesIn(kindsThatForgetInodes()), kindName);

// NFS v3 refuses RENAME_NOREPLACE like FAT through FUSE.
TEST(NfsVolume, BatchStopsBeforeAnythingMoves) {
  VELOTRIM_SKIP_UNLESS_AVAILABLE(testing::NfsVolume::unavailable());
  TempDir temp;
  testing::NfsVolume volume(temp, "nfs");
  batchStopsBeforeAnythingMoves(temp, volume);
}

// A journal folder on NFS (a home folder on a file server): a batch, its undo, and the recovery
// of one killed between its passes.
TEST(NfsVolume, JournalFolderWorks) {
  VELOTRIM_SKIP_UNLESS_AVAILABLE(testing::NfsVolume::unavailable());
  TempDir temp;
  testing::NfsVolume volume(temp, "nfs");
  const std::string journal = volume.path("journal");
  const Renames renames{{"a.txt", "b.txt"}, {"b.txt", "a.txt"}, {"c.txt", "C.txt"}};
  State before;
  for (const auto& [name, newName] : renames) {
    before[name] = "content of " + name;
    temp.write("f/" + name, before[name]);
  }
  RenameEngine engine(Url::file(journal));
  ASSERT_EQ(messageOf([&] { engine.execute(intentsFor(temp.path("f"), renames)); }), "(no error)");
  EXPECT_EQ(contents(temp.path("f")), renamed(before, renames));
  ASSERT_EQ(messageOf([&] { engine.undo(); }), "(no error)");
  EXPECT_EQ(contents(temp.path("f")), before);

  std::vector<Call> calls;
  {
    TempDir clean;
    for (const auto& [name, content] : before) clean.write("f/" + name, content);
    calls = callsOfACleanRun(volume.path("clean-journal"), clean.path("f"), renames, clean.path("calls.log"));
  }
  const size_t betweenThePasses = testing::syncAfterFileMove(calls, renames.size());
  ASSERT_GT(betweenThePasses, 0u);
  ASSERT_TRUE(killedAt(betweenThePasses, journal, temp.path("f"), renames));
  EXPECT_TRUE(engine.hasRecovery());
  EXPECT_EQ(testing::runChild({journal, "recover"}, {}).outcome, "ok");
  EXPECT_EQ(contents(temp.path("f")), before);
  EXPECT_FALSE(engine.hasRecovery());
}

// A btrfs snapshot holds files with the inode numbers and birth times of the subvolume's, under
// another device number, as a volume attached again does. Put in the subvolume's place after a
// batch, it is not the batch's files, and undo refuses it.
TEST(BtrfsSnapshot, InPlaceOfItsSubvolumeIsRefusedByUndo) {
  VELOTRIM_SKIP_UNLESS_AVAILABLE(testing::BtrfsVolume::unavailable());
  TempDir temp;
  testing::BtrfsVolume volume(temp, "btrfs");
  const std::string folder = volume.subvolume("data") + "/f";
  const Renames renames{{"a.txt", "b.txt"}, {"c.txt", "C.txt"}};
  for (const auto& [name, newName] : renames) testing::writeFile(folder + "/" + name, "content of " + name);
  RenameEngine engine(Url::file(temp.path("journal")));
  ASSERT_EQ(messageOf([&] { engine.execute(intentsFor(folder, renames)); }), "(no error)");
  volume.snapshot("data", "snapshot");
  std::filesystem::rename(volume.path("data"), volume.path("data-old"));
  std::filesystem::rename(volume.path("snapshot"), volume.path("data"));
  const State before = contents(folder);
  EXPECT_EQ(messageOf([&] { engine.undo(); }), "b.txt was replaced or moved. Undo cannot safely continue.");
  EXPECT_EQ(contents(folder), before);
  EXPECT_EQ(contents(volume.path("data-old/f")), before);
  EXPECT_EQ(engine.undoCount(), 2);
}

}  // namespace
}  // namespace velotrim
