// Proof of the engine's promise: a real batch runs in a child process that is killed, or whose
// call fails, at each durable step in turn (every write, fsync, rename and removal of the journal
// and every file move, as the fault injector numbers them in a first, clean run). A fresh engine
// in this process then recovers, and every file must stand under its original name, or, once the
// journal was rewritten as completed, under its final name as the batch to undo; contents
// unchanged, nothing missing, duplicated or left under a staging name.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine_child_run.h"
#include "fault_inject.h"
#include "journal/engine_steps.h"
#include "platform/system_error.h"
#include "errors.h"
#include "temp_dir.h"
#include "velotrim/error.h"
#include "velotrim/rename_engine.h"
#include "velotrim/uuid.h"

namespace velotrim {
namespace {

using testing::messageOf;
using testing::Call;
using testing::ChildResult;
using testing::readCalls;
using testing::runChild;
using testing::spawnChild;
using testing::Spawned;
using testing::waitChild;

using testing::TempDir;
using State = std::map<std::string, std::string>;  // "folder/name" -> content

const std::string kBusy = "Another Velotrim operation is running. Try again when it finishes.";

std::string stopped(const std::string& message) {
  return "The batch stopped safely: " + message +
         " A recovery journal was kept. Use Recover original names before another batch. Do not move any "
         ".velotrim files.";
}

struct Rename {
  std::string folder;
  std::string name;
  std::string newName;
};

struct Scenario {
  std::string name;
  std::vector<Rename> renames;
  bool undo = false;       // the child undoes a batch that this process completed first
  bool fakeSync = false;   // skip the disk's fsync cost (a process crash loses nothing cached)
  bool leftovers = false;  // the journal folder holds what journal writes cut short left behind
};

// What journal writes cut short by a crash leave in the journal folder: temporary files of the
// engine's own form (the first of a batch holds every path of it), beside names that only look
// like them and are not the engine's to remove.
const std::vector<std::pair<std::string, std::string>> kLeftovers{
    {".journal-0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0", R"({"version":1,"id":"0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0")"},
    {".journal-6A5B4C3D-2E1F-4A0B-9C8D-7E6F5A4B3C2D", ""}};
const State kLookalikes{{".journal-0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", "lower case"},
                        {".journal-notes", "notes"},
                        {"journal-0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0", "no dot"}};

std::vector<Scenario> scenarios() {
  std::vector<Scenario> all;
  all.push_back({"Swap", {{"f", "a.txt", "b.txt"}, {"f", "b.txt", "a.txt"}}});
  all.push_back({"Cycle", {{"f", "a.txt", "b.txt"}, {"f", "b.txt", "c.txt"}, {"f", "c.txt", "a.txt"}}});
  all.push_back({"CaseOnly", {{"f", "photo.jpg", "Photo.JPG"}, {"f", "notes.txt", "NOTES.txt"}}});
  Scenario many{"TwoHundredInThreeFolders", {}, false, true};
  for (int i = 0; i < 200; ++i) {
    // Each folder's files shift one place along, so most final names are held at the start.
    const std::string folder = "folder" + std::to_string(i % 3);
    const int index = i / 3;
    const int count = (200 - i % 3 + 2) / 3;
    many.renames.push_back({folder, "item " + std::to_string(index) + ".dat",
                            "item " + std::to_string((index + 1) % count) + ".dat"});
  }
  all.push_back(many);
  Scenario undo = all[1];
  undo.name = "UndoOfCycle";
  undo.undo = true;
  all.push_back(undo);
  Scenario leftovers = all[0];
  leftovers.name = "SwapAfterCutShortJournalWrites";
  leftovers.leftovers = true;
  all.push_back(leftovers);
  return all;
}

// One run's folders: the scenario's files and the journal folder, in a fresh temporary folder.
class Workspace {
 public:
  explicit Workspace(const Scenario& scenario) : scenario_(scenario) {
    State original, renamed;
    for (size_t i = 0; i < scenario.renames.size(); ++i) {
      const Rename& r = scenario.renames[i];
      const std::string content = "file " + std::to_string(i) + " of " + r.folder + "/" + r.name + "\n" +
                                  std::string(i % 7, static_cast<char>('a' + i % 26));
      temp.write(r.folder + "/" + r.name, content);
      original[r.folder + "/" + r.name] = content;
      renamed[r.folder + "/" + r.newName] = content;
      folders_.insert(r.folder);
    }
    if (scenario.undo) {
      RenameEngine engine(Url::file(journal()));
      engine.execute(intents());
      before = renamed;
      after = original;
      args = {journal(), "undo"};
    } else {
      before = original;
      after = renamed;
      args = {journal(), "execute"};
      for (const Rename& r : scenario.renames) {
        args.push_back(temp.path(r.folder + "/" + r.name));
        args.push_back(r.newName);
      }
    }
    if (scenario.leftovers) {
      for (const auto& [name, content] : kLeftovers) temp.write("journal/" + name, content);
      for (const auto& [name, content] : kLookalikes) temp.write("journal/" + name, content);
    }
  }

  std::vector<RenameIntent> intents() const {
    std::vector<RenameIntent> result;
    for (const Rename& r : scenario_.renames) {
      result.push_back({FileRecord(Url::file(temp.path(r.folder + "/" + r.name))), r.newName});
    }
    return result;
  }

  std::string journal() const { return temp.path("journal"); }
  std::string log() const { return temp.path("calls.log"); }

  State snapshot() const {
    State state;
    for (const std::string& folder : folders_) {
      for (const auto& item : std::filesystem::directory_iterator(temp.path(folder))) {
        state[folder + "/" + item.path().filename().string()] = testing::readFile(item.path().string());
      }
    }
    return state;
  }

  TempDir temp;
  State before;  // the files as the child's batch finds them
  State after;   // the files once the child's batch is done
  std::vector<std::string> args;
  std::vector<Url> gone;  // files that recovery must leave alone and name, by original path

 private:
  const Scenario& scenario_;
  std::set<std::string> folders_;
};

// A journal file put in place: the first commit never replaces (renameat2), the others do
// (renameat); both name the temporary file inside the journal folder.
bool isJournalCommit(const Call& call) {
  return call.kind == "renameat" || (call.kind == "renameat2" && call.first.rfind(".journal-", 0) == 0);
}

// The numbered calls of one clean run, and where the journal's own steps fall among them.
struct Steps {
  std::vector<Call> calls;
  size_t cleanupEnd = 0;  // the last call that removes leftover temporary files, or syncs that
  size_t prepareEnd = 0;  // the folder sync that ends the first journal write
  size_t commit = 0;      // the rename that puts the completed journal in place
  std::string recovering; // for a recovery: the folder of the batch's files
};

Steps stepsOf(const std::vector<Call>& calls, const std::string& journal) {
  Steps steps;
  steps.calls = calls;
  for (Call& call : steps.calls) call.inJournalFolder = call.first == journal || call.first.rfind(journal + "/", 0) == 0;
  // Under its lock, before anything else, the engine removes the leftovers and syncs the folder.
  while (steps.cleanupEnd < calls.size() && calls[steps.cleanupEnd].kind == "unlinkat" &&
         journal::isTemporaryName(calls[steps.cleanupEnd].first)) {
    ++steps.cleanupEnd;
  }
  if (steps.cleanupEnd > 0 && steps.calls.at(steps.cleanupEnd).kind == "fsync" &&
      steps.calls[steps.cleanupEnd].inJournalFolder) {
    ++steps.cleanupEnd;
  }
  size_t renames = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (isJournalCommit(calls[i]) && ++renames == 2) steps.commit = i + 1;
    if (renames == 1 && !steps.prepareEnd && calls[i].kind == "fsync" && calls[i].second == "dir" &&
        steps.calls[i].inJournalFolder) {
      steps.prepareEnd = i + 1;
    }
  }
  return steps;
}

// Staging names carry each run's own batch identifier.
std::string withoutBatchId(std::string text) {
  const std::string prefix = ".velotrim-";
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    if (text.size() >= at + prefix.size() + 36) text.replace(at + prefix.size(), 36, "<batch>");
  }
  return text;
}

// The message the engine must give when call number k fails with error.
std::string expectedMessage(const Steps& steps, size_t k, int error) {
  const Call& call = steps.calls[k - 1];
  std::string message;
  if (call.kind == "write") {
    message = "Could not write the recovery journal. No new operation can start.";
  } else if (call.kind == "fsync" && call.second == "file") {
    message = "The recovery journal could not be saved to disk.";
  } else if (call.kind == "fsync" && call.inJournalFolder) {
    message = "Cannot sync the journal folder to disk.";
  } else if (call.kind == "fsync") {
    message = "The folder could not confirm the change on disk. Keep the recovery journal and retry recovery.";
  } else if (isJournalCommit(call)) {
    message = "The recovery journal could not be committed: " + platform::errorText(error) + ".";
  } else if (call.kind == "renameat2" && error == ENOSPC && !steps.recovering.empty()) {
    message = "The volume that holds " + steps.recovering +
              " is full, so recovery could not give every file its original name back. Nothing was lost, and the "
              "recovery journal was kept. Free some space on that volume, then choose Recover original names again.";
  } else if (call.kind == "renameat2") {
    message = "Cannot rename " + call.first + ": " + platform::errorText(error) + ". Nothing was overwritten.";
  } else if (call.kind == "unlinkat") {
    message = "The file \xE2\x80\x9C" + Url::file(call.first).lastPathComponent() + "\xE2\x80\x9D could not be removed: " +
              platform::errorText(error) + ".";
  } else {
    message = "unexpected call " + call.kind;
  }
  return k > steps.prepareEnd ? stopped(message) : message;
}

std::string paths(const std::vector<Url>& files) {
  std::string text;
  for (const Url& file : files) text += " not-found:" + file.path();
  return text;
}

// A journal folder's files besides its lock, with their contents.
State strayFiles(const std::string& journalFolder) {
  State files;
  for (const auto& item : std::filesystem::directory_iterator(journalFolder)) {
    const std::string name = item.path().filename().string();
    if (name != ".lock") files[name] = testing::readFile(item.path());
  }
  return files;
}

// The journal folder's files that are not its journals and lock: what writes cut short left.
State strayJournalFiles(const Workspace& space) {
  State stray = strayFiles(space.journal());
  stray.erase("active.json");
  stray.erase("undo.json");
  return stray;
}

// After the child stopped: recover, then check the files and the journal folder.
void recoverAndCheck(const Scenario& scenario, Workspace& space, bool expectFinal, const std::string& where) {
  RenameEngine engine(Url::file(space.journal()));
  if (engine.hasRecovery()) {
    try {
      EXPECT_EQ(paths(engine.recover().notFound), paths(space.gone)) << where;
    } catch (const Error& error) {
      ADD_FAILURE() << where << ": recover() failed: " << error.localizedDescription();
      return;
    }
  } else {
    // Nothing to recover; the engine takes its lock all the same, finds no journal and says so.
    EXPECT_EQ(messageOf([&] { engine.recover(); }), "No readable rename journal was found.") << where;
  }
  // Once the engine held its lock again, no temporary file of a journal write is left.
  EXPECT_EQ(strayJournalFiles(space), scenario.leftovers ? kLookalikes : State{}) << where;
  EXPECT_FALSE(engine.hasRecovery()) << where;
  EXPECT_EQ(space.snapshot(), expectFinal ? space.after : space.before) << where;
  const int64_t entries = static_cast<int64_t>(scenario.renames.size());
  // After a rename the batch itself is the one to undo; after a roll-back of an undo, the batch
  // it was undoing still is.
  const bool undoable = scenario.undo ? !expectFinal : expectFinal;
  ASSERT_EQ(engine.undoCount(), undoable ? entries : 0) << where;
  // Undoing the recovered batch is checked on the small batches only, to keep the suite short.
  if (undoable && scenario.renames.size() <= 10) {
    engine.undo();
    EXPECT_EQ(space.snapshot(), scenario.undo ? space.after : space.before) << where << ", then undone";
  } else if (!undoable) {
    EXPECT_FALSE(testing::exists(space.journal() + "/undo.json")) << where;
  }
}

struct Param {
  size_t scenario;
  bool crash;  // kill the child; otherwise fail the call
  size_t slice;
  size_t slices;
};

std::string paramName(const ::testing::TestParamInfo<Param>& info) {
  return scenarios()[info.param.scenario].name + (info.param.crash ? "_Crash_" : "_Fault_") +
         std::to_string(info.param.slice);
}

std::vector<Param> params() {
  std::vector<Param> result;
  std::vector<Scenario> all = scenarios();
  for (size_t s = 0; s < all.size(); ++s) {
    const size_t slices = all[s].renames.size() > 10 ? 4 : 1;
    for (bool crash : {true, false}) {
      for (size_t slice = 0; slice < slices; ++slice) result.push_back({s, crash, slice, slices});
    }
  }
  return result;
}

class EveryDurableStep : public ::testing::TestWithParam<Param> {};

TEST_P(EveryDurableStep, LeavesEveryFileRecoverable) {
  const Param param = GetParam();
  const Scenario scenario = scenarios()[param.scenario];
  velotrim_fault_fake_sync(scenario.fakeSync);
  const std::string fakeSync = scenario.fakeSync ? "1" : "0";

  Steps steps;
  {
    Workspace clean(scenario);
    ChildResult result = runChild(clean.args, {{"VELOTRIM_FAULT_LOG", clean.log()}, {"VELOTRIM_FAULT_FAKE_SYNC", fakeSync}});
    ASSERT_EQ(result.outcome, "ok");
    steps = stepsOf(readCalls(clean.log()), clean.journal());
    ASSERT_EQ(steps.calls.size(), static_cast<size_t>(result.calls));
    EXPECT_EQ(clean.snapshot(), clean.after);
    // Every file moves twice, each move synced; the journal is written twice and, for a rename,
    // once more as the batch to undo.
    size_t moves = 0;
    for (const Call& call : steps.calls) moves += call.kind == "renameat2" && !isJournalCommit(call);
    ASSERT_EQ(moves, 2 * scenario.renames.size());
    ASSERT_GT(steps.prepareEnd, 0u);
    ASSERT_GT(steps.commit, steps.prepareEnd);
    ASSERT_EQ(steps.cleanupEnd, scenario.leftovers ? kLeftovers.size() + 1 : 0u);
    EXPECT_EQ(strayJournalFiles(clean), scenario.leftovers ? kLookalikes : State{});
  }

  const int errors[] = {EIO, ENOSPC, EEXIST};
  for (size_t k = 1 + param.slice; k <= steps.calls.size(); k += param.slices) {
    const Call& call = steps.calls[k - 1];
    const int error = errors[k % 3];
    const std::string where = "call " + std::to_string(k) + " (" + call.kind + " " + call.first + " " +
                              call.second + ")" + (param.crash ? " crashed" : " failed with " + platform::errorText(error));
    Workspace space(scenario);
    ChildResult result = runChild(space.args, {{"VELOTRIM_FAULT_AT", std::to_string(k)},
                                               {"VELOTRIM_FAULT_ACTION", param.crash ? "crash" : std::to_string(error)},
                                               {"VELOTRIM_FAULT_FAKE_SYNC", fakeSync}});
    if (param.crash) {
      ASSERT_TRUE(result.killed) << where << ": " << result.outcome;
      recoverAndCheck(scenario, space, k >= steps.commit, where);
    } else if (k <= steps.cleanupEnd) {
      // Removing leftovers is housekeeping: what it cannot remove stays for the next time.
      EXPECT_EQ(result.outcome, "ok") << where;
      recoverAndCheck(scenario, space, true, where);
    } else {
      ASSERT_EQ(result.exitCode, 0) << where;
      EXPECT_EQ(withoutBatchId(result.outcome), withoutBatchId("error:" + expectedMessage(steps, k, error))) << where;
      recoverAndCheck(scenario, space, k > steps.commit, where);
    }
    if (::testing::Test::HasFailure()) break;  // one broken step tells enough
  }
  velotrim_fault_fake_sync(0);
}

INSTANTIATE_TEST_SUITE_P(Engine, EveryDurableStep, ::testing::ValuesIn(params()), paramName);

// Recovery is a run of durable steps too. A batch stopped after its journal was written (nothing
// moved), in the middle of pass 1 (the files it had not reached still at their original names) or
// in the middle of pass 2 is recovered by a child that is killed, or whose call fails, at each
// step of that recovery in turn; a fresh recovery must then restore every original name. A clean
// recovery moves only the files that left their original names.
// A file may also be gone by the time recovery runs: recovery then leaves it alone and names it,
// at every step of its run as in a clean one.
struct RecoveryStop {
  const char* name;
  size_t movesDone;      // by the batch before it stopped
  size_t recoveryMoves;  // that a clean recovery makes
  int goneEntry = -1;    // the file of this entry is deleted after the stop, wherever it stands,
  bool savedAnew = false;  // or, at its original name, replaced by a new file there, as an editor saves
};
const RecoveryStop kRecoveryStops[] = {
    {"BeforePassOne", 0, 0},  // recovered by removing the journal alone
    {"MidPassOne", 2, 2},     // two back from staging; two never moved
    {"MidPassTwo", 5, 5},     // one from its final name through staging, four back from staging
    {"MidPassOneThenAFileNotReachedIsSavedAnew", 2, 2, 3, true},
    {"MidPassTwoThenAStagedFileIsDeleted", 5, 4, 3},  // d.txt, under its staging name, is gone
};

class EveryRecoveryStep : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(EveryRecoveryStep, LeavesEveryFileRecoverable) {
  const RecoveryStop& stop = kRecoveryStops[std::get<0>(GetParam())];
  const bool crash = std::get<1>(GetParam());
  const Scenario scenario{
      "Interrupted", {{"f", "a.txt", "b.txt"}, {"f", "b.txt", "c.txt"}, {"f", "c.txt", "a.txt"}, {"f", "d.txt", "e.txt"}}};

  size_t stopAt = 0;  // the batch is killed after this call
  {
    Workspace clean(scenario);
    ASSERT_EQ(runChild(clean.args, {{"VELOTRIM_FAULT_LOG", clean.log()}}).outcome, "ok");
    const Steps batch = stepsOf(readCalls(clean.log()), clean.journal());
    stopAt = stop.movesDone == 0 ? batch.prepareEnd : testing::syncAfterFileMove(batch.calls, stop.movesDone);
    ASSERT_GT(stopAt, 0u);
  }
  auto interrupt = [&](Workspace& space) {
    if (!runChild(space.args, {{"VELOTRIM_FAULT_AT", std::to_string(stopAt)}, {"VELOTRIM_FAULT_ACTION", "crash"}})
             .killed) {
      return false;
    }
    if (stop.goneEntry < 0) return true;
    detail::EngineSteps steps{Url::file(space.journal())};
    const JournalEntry entry = steps.read(steps.journalFile("active.json")).entries.at(stop.goneEntry);
    const std::string key = "f/" + Url::file(entry.original).lastPathComponent();
    if (stop.savedAnew) {
      std::filesystem::rename(entry.original, entry.original + "~");
      testing::writeFile(entry.original, "saved anew");
      std::filesystem::remove(entry.original + "~");
      space.before[key] = "saved anew";
    } else {
      for (const std::string& path : {entry.staging, entry.original, entry.final}) {
        if (testing::exists(path)) {
          std::filesystem::remove(path);
          break;
        }
      }
      space.before.erase(key);
    }
    space.gone = {Url::file(entry.original)};
    return true;
  };

  Steps recovery;
  {
    Workspace clean(scenario);
    ASSERT_TRUE(interrupt(clean));
    ASSERT_EQ(runChild({clean.journal(), "recover"}, {{"VELOTRIM_FAULT_LOG", clean.log()}}).outcome,
              "ok" + paths(clean.gone));
    recovery = stepsOf(readCalls(clean.log()), clean.journal());
    recovery.prepareEnd = recovery.calls.size();  // recovery's failures are its steps' own, never wrapped
    size_t moves = 0;
    for (const Call& call : recovery.calls) moves += testing::isFileMove(call);
    EXPECT_EQ(moves, stop.recoveryMoves);
    EXPECT_EQ(clean.snapshot(), clean.before);
    EXPECT_FALSE(testing::exists(clean.journal() + "/active.json"));
  }

  const int errors[] = {EIO, ENOSPC, EEXIST};
  for (size_t k = 1; k <= recovery.calls.size(); ++k) {
    const Call& call = recovery.calls[k - 1];
    const int error = errors[k % 3];
    const std::string where = "recovery call " + std::to_string(k) + " (" + call.kind + " " + call.first + " " +
                              call.second + ")" + (crash ? " crashed" : " failed with " + platform::errorText(error));
    Workspace space(scenario);
    ASSERT_TRUE(interrupt(space)) << where;
    ChildResult result = runChild({space.journal(), "recover"},
                                  {{"VELOTRIM_FAULT_AT", std::to_string(k)},
                                   {"VELOTRIM_FAULT_ACTION", crash ? "crash" : std::to_string(error)}});
    if (crash) {
      ASSERT_TRUE(result.killed) << where << ": " << result.outcome;
    } else {
      recovery.recovering = space.temp.path("f");
      EXPECT_EQ(withoutBatchId(result.outcome), withoutBatchId("error:" + expectedMessage(recovery, k, error))) << where;
    }
    recoverAndCheck(scenario, space, false, where);
    if (::testing::Test::HasFailure()) break;  // one broken step tells enough
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, EveryRecoveryStep,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kRecoveryStops)), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                           return std::string(kRecoveryStops[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_Crash" : "_Fault");
                         });

// A child paused by the fault injector after a chosen call, until release().
class PausedChild {
 public:
  PausedChild(const std::vector<std::string>& args, size_t at) {
    if (::pipe2(toParent_, O_CLOEXEC) != 0 || ::pipe2(toChild_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    child_ = spawnChild(args,
                        {{"VELOTRIM_FAULT_AT", std::to_string(at)},
                         {"VELOTRIM_FAULT_ACTION", "pause"},
                         {"VELOTRIM_FAULT_PAUSE_OUT", std::to_string(toParent_[1])},
                         {"VELOTRIM_FAULT_PAUSE_IN", std::to_string(toChild_[0])}},
                        {toParent_[1], toChild_[0]});
    char byte = 0;
    paused_ = ::read(toParent_[0], &byte, 1) == 1;
  }
  ~PausedChild() {
    for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]}) ::close(fd);
  }
  bool paused() const { return paused_; }
  pid_t pid() const { return child_.pid; }
  std::set<int> pipeEnds() const { return {toParent_[1], toChild_[0]}; }
  ChildResult release() {
    char byte = 'r';
    if (::write(toChild_[1], &byte, 1) != 1) ADD_FAILURE() << "cannot release the child";
    return waitChild(child_);
  }

 private:
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  Spawned child_;
  bool paused_ = false;
};

// The descriptors of a process that a program it started would inherit, besides the standard
// three and the ones named.
std::vector<std::string> inheritableDescriptors(pid_t pid, std::set<int> expected) {
  if (pid != ::getpid()) {
    // Whatever this process passes on itself (from whoever started the tests) is not the child's.
    for (const std::string& own : inheritableDescriptors(::getpid(), {})) expected.insert(std::stoi(own));
  }
  std::vector<std::string> found;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fdinfo";
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    const int fd = std::stoi(item.path().filename().string());
    if (fd <= 2 || expected.contains(fd)) continue;
    std::ifstream info(item.path());
    std::string key;
    std::string flags;
    while (info >> key >> flags && key != "flags:") {
    }
    if ((std::stoul(flags, nullptr, 8) & O_CLOEXEC) == 0) {
      std::error_code error;
      found.push_back(std::to_string(fd) + " " +
                      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error)
                          .string());
    }
  }
  return found;
}

TEST(EngineProcesses, OneOperationRunsAndTheOtherFailsAtOnce) {
  TempDir temp;
  temp.write("f/a.txt", "A");
  temp.write("g/c.txt", "C");
  const std::string journal = temp.path("journal");
  PausedChild first({journal, "execute", temp.path("f/a.txt"), "b.txt"}, 1);  // inside the lock
  ASSERT_TRUE(first.paused());
  // The lock and the journal being written are open; a program started now would get neither.
  EXPECT_EQ(inheritableDescriptors(first.pid(), first.pipeEnds()), std::vector<std::string>{});

  ChildResult second = runChild({journal, "execute", temp.path("g/c.txt"), "d.txt"}, {});
  EXPECT_EQ(second.outcome, "error:" + kBusy);
  RenameEngine here(Url::file(journal));
  EXPECT_EQ(messageOf([&] { here.undo(); }), kBusy);
  EXPECT_EQ(messageOf([&] { here.recover(); }), kBusy);
  EXPECT_TRUE(testing::exists(temp.path("g/c.txt")));

  EXPECT_EQ(first.release().outcome, "ok");
  EXPECT_TRUE(testing::exists(temp.path("f/b.txt")));
  EXPECT_TRUE(testing::exists(journal + "/.lock"));
  EXPECT_EQ(runChild({journal, "execute", temp.path("g/c.txt"), "d.txt"}, {}).outcome, "ok");
}

// Another program changes the batch's folder while the engine runs: the move is refused and
// nothing is overwritten; once the change is undone by hand, recovery restores every name.
TEST(EngineProcesses, MovesRefuseAChangedFileOrFolder) {
  Scenario scenario{"Tamper", {{"f", "a.txt", "b.txt"}, {"f", "c.txt", "d.txt"}}};
  Steps steps;
  {
    Workspace clean(scenario);
    ASSERT_EQ(runChild(clean.args, {{"VELOTRIM_FAULT_LOG", clean.log()}}).outcome, "ok");
    steps = stepsOf(readCalls(clean.log()), clean.journal());
  }
  size_t afterPassOne = 0;
  for (size_t i = 0, moves = 0; i < steps.calls.size(); ++i) {
    if (steps.calls[i].kind == "renameat2" && ++moves == scenario.renames.size()) afterPassOne = i + 2;  // its sync
  }

  struct Case {
    const char* what;
    size_t pauseAt;
    std::function<void(const TempDir&)> change;
    std::function<std::string(const TempDir&)> message;
    std::function<void(const TempDir&)> restore;
    State otherFiles;  // what the other program left, untouched by the engine
  } cases[] = {
      {"folder replaced by a link", steps.prepareEnd,
       [](const TempDir& t) {
         std::filesystem::rename(t.path("f"), t.path("real"));
         std::filesystem::create_directory_symlink("real", t.path("f"));
       },
       [](const TempDir&) { return "Cannot safely open f. Symbolic links and unavailable folders are not supported."; },
       [](const TempDir& t) {
         std::filesystem::remove(t.path("f"));
         std::filesystem::rename(t.path("real"), t.path("f"));
       },
       {}},
      {"file replaced by another", steps.prepareEnd,
       [](const TempDir& t) {
         std::filesystem::rename(t.path("f/a.txt"), t.path("f/a-old.txt"));
         t.write("f/a.txt", "intruder");
       },
       [](const TempDir&) { return "The file or its folder changed. No replacement was made."; },
       [](const TempDir& t) {
         std::filesystem::rename(t.path("f/a.txt"), t.path("f/intruder.txt"));
         std::filesystem::rename(t.path("f/a-old.txt"), t.path("f/a.txt"));
       },
       {{"f/intruder.txt", "intruder"}}},
      {"second hard link", steps.prepareEnd,
       [](const TempDir& t) { std::filesystem::create_hard_link(t.path("f/a.txt"), t.path("f/a-link")); },
       [](const TempDir&) { return "a.txt is not a regular file, or is a symbolic/hard link."; },
       [](const TempDir& t) { std::filesystem::remove(t.path("f/a-link")); }, {}},
      {"final name taken between the passes", afterPassOne,
       [](const TempDir& t) { t.write("f/b.txt", "intruder"); },
       [](const TempDir& t) {
         detail::EngineSteps steps{Url::file(t.path("journal"))};
         RenameJournal journal = steps.read(steps.journalFile("active.json"));
         return "Cannot rename " + journal::stagingName(journal.id, 0) + ": File exists. Nothing was overwritten.";
       },
       [](const TempDir&) {}, {{"f/b.txt", "intruder"}}},
  };
  for (const Case& c : cases) {
    Workspace space(scenario);
    ChildResult result;
    std::string expected;
    {
      PausedChild child(space.args, c.pauseAt);
      ASSERT_TRUE(child.paused()) << c.what;
      EXPECT_EQ(inheritableDescriptors(child.pid(), child.pipeEnds()), std::vector<std::string>{}) << c.what;
      c.change(space.temp);
      result = child.release();
      expected = c.message(space.temp);
    }
    EXPECT_EQ(result.outcome, "error:" + stopped(expected)) << c.what;
    c.restore(space.temp);
    RenameEngine engine(Url::file(space.journal()));
    EXPECT_TRUE(engine.hasRecovery()) << c.what;
    EXPECT_EQ(messageOf([&] { engine.recover(); }), "(no error)") << c.what;
    State expectedState = space.before;
    expectedState.insert(c.otherFiles.begin(), c.otherFiles.end());
    EXPECT_EQ(space.snapshot(), expectedState) << c.what;
  }
}

// After a crash between the passes the user moves the staged file away and puts a copy under
// its original name: the file that the journal recorded is under none of its names, so recovery
// leaves both files alone, names the original, and no longer waits.
TEST(EngineProcesses, RecoveryLeavesAFileThatWasMovedAwayAndReplaced) {
  Scenario scenario{"Replaced", {{"f", "a.txt", "b.txt"}, {"f", "c.txt", "d.txt"}}};
  Workspace space(scenario);
  ChildResult crashed = runChild(space.args, {{"VELOTRIM_FAULT_AT", "5"}, {"VELOTRIM_FAULT_ACTION", "crash"}});
  ASSERT_TRUE(crashed.killed);  // after the first move: a.txt stands under its staging name
  RenameEngine engine(Url::file(space.journal()));
  detail::EngineSteps steps{engine.directory()};
  const RenameJournal journal = steps.read(steps.journalFile("active.json"));
  const std::string staging = journal.entries[0].staging;
  ASSERT_TRUE(testing::exists(staging));
  std::filesystem::rename(staging, space.temp.path("f/moved-away"));
  space.temp.write("f/a.txt", "a copy");
  RecoveryOutcome outcome;
  EXPECT_EQ(messageOf([&] { outcome = engine.recover(); }), "(no error)");
  EXPECT_EQ(paths(outcome.notFound), paths({Url::file(space.temp.path("f/a.txt"))}));
  EXPECT_EQ(space.snapshot(), (State{{"f/a.txt", "a copy"},
                                     {"f/c.txt", space.before.at("f/c.txt")},
                                     {"f/moved-away", space.before.at("f/a.txt")}}));
  EXPECT_FALSE(engine.hasRecovery());
  EXPECT_EQ(engine.undoCount(), 0);
}

// Faults of the injector armed in this process for as long as the object lives, by the
// injector's variables (a disk that answers an existence check with an I/O error, say).
class ArmedFaults {
 public:
  explicit ArmedFaults(std::map<std::string, std::string> variables) : variables_(std::move(variables)) {
    for (const auto& [name, value] : variables_) ::setenv(name.c_str(), value.c_str(), 1);
    velotrim_fault_arm();
  }
  ~ArmedFaults() {
    velotrim_fault_disarm();
    for (const auto& [name, value] : variables_) ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::string> variables_;
};

std::string notExamined(const std::string& name) {
  return "The file \xE2\x80\x9C" + name + "\xE2\x80\x9D could not be examined: " + platform::errorText(EIO) + ".";
}

TEST(FailingDisk, AnUnexaminableJournalIsNeverTakenForAMissingOne) {
  const std::string eio = std::to_string(EIO);
  {
    // A batch interrupted between its passes waits for recovery; the next batch meets an I/O
    // error where it checks for it, and must neither start nor replace the pending journal.
    Workspace space(Scenario{"Pending", {{"f", "a.txt", "b.txt"}, {"f", "c.txt", "d.txt"}}});
    ASSERT_TRUE(runChild(space.args, {{"VELOTRIM_FAULT_AT", "5"}, {"VELOTRIM_FAULT_ACTION", "crash"}}).killed);
    const std::string pending = testing::readFile(space.journal() + "/active.json");
    space.temp.write("g/new.txt", "new");
    ChildResult next = runChild({space.journal(), "execute", space.temp.path("g/new.txt"), "newer.txt"},
                                {{"VELOTRIM_FAULT_LSTAT", "active.json:" + eio}});
    EXPECT_EQ(next.outcome, "error:" + notExamined("active.json"));
    EXPECT_EQ(testing::readFile(space.journal() + "/active.json"), pending);
    EXPECT_TRUE(testing::exists(space.temp.path("g/new.txt")));

    RenameEngine engine(Url::file(space.journal()));
    {
      ArmedFaults failing({{"VELOTRIM_FAULT_LSTAT", "active.json:" + eio}});
      EXPECT_EQ(messageOf([&] { engine.hasRecovery(); }), notExamined("active.json"));
      EXPECT_EQ(messageOf([&] { engine.completedReport(); }), notExamined("active.json"));
    }
    engine.recover();
    EXPECT_EQ(space.snapshot(), space.before);
  }
  {
    // An undo whose last check of "undo.json" fails keeps its journal, completed, so that
    // recovery finishes the bookkeeping instead of leaving the undone batch offered again.
    Workspace space(Scenario{"Undo", {{"f", "a.txt", "b.txt"}, {"f", "b.txt", "a.txt"}}, true});
    ChildResult undo = runChild(space.args, {{"VELOTRIM_FAULT_LSTAT", "undo.json:" + eio}});
    EXPECT_EQ(undo.outcome, "error:" + stopped(notExamined("undo.json")));
    EXPECT_EQ(space.snapshot(), space.after);
    RenameEngine engine(Url::file(space.journal()));
    EXPECT_TRUE(engine.hasRecovery());
    {
      ArmedFaults failing({{"VELOTRIM_FAULT_LSTAT", "undo.json:" + eio}});
      EXPECT_EQ(messageOf([&] { engine.completedReport(); }), "(no error)") << "a pending journal hides the receipt";
    }
    engine.recover();
    EXPECT_FALSE(engine.hasRecovery());
    EXPECT_EQ(engine.undoCount(), 0);
    EXPECT_FALSE(testing::exists(space.journal() + "/undo.json"));
    EXPECT_EQ(space.snapshot(), space.after);
  }
}

// A journal folder on a volume without no-replace renames (an NFS home) still takes a batch's
// first journal: by a hard link, which never replaces either.
TEST(FailingDisk, AFirstJournalCommitsWhereNoReplaceRenamesAreMissing) {
  Scenario scenario{"Link", {{"f", "a.txt", "b.txt"}}};
  Steps steps;
  {
    Workspace clean(scenario);
    ASSERT_EQ(runChild(clean.args, {{"VELOTRIM_FAULT_LOG", clean.log()}}).outcome, "ok");
    steps = stepsOf(readCalls(clean.log()), clean.journal());
  }
  const size_t firstCommit = steps.prepareEnd - 1;
  ASSERT_TRUE(isJournalCommit(steps.calls[firstCommit - 1]));
  for (int unsupported : {EINVAL, ENOSYS}) {
    Workspace space(scenario);
    ChildResult result = runChild(space.args, {{"VELOTRIM_FAULT_AT", std::to_string(firstCommit)},
                                               {"VELOTRIM_FAULT_ACTION", std::to_string(unsupported)}});
    EXPECT_EQ(result.outcome, "ok") << unsupported;
    EXPECT_EQ(space.snapshot(), space.after) << unsupported;
    std::vector<std::string> journalFiles;
    for (const auto& item : std::filesystem::directory_iterator(space.journal())) {
      journalFiles.push_back(item.path().filename().string());
    }
    std::sort(journalFiles.begin(), journalFiles.end());
    EXPECT_EQ(journalFiles, (std::vector<std::string>{".lock", "undo.json"})) << unsupported;
  }
}

// Where the volume has no no-replace rename, the first journal of a batch is put in place by a hard
// link: it never replaces a pending journal either, and where the volume makes no hard links
// (FAT) the refusal says why. The temporary file never stays behind.
TEST(FailingDisk, AHardLinkCommitNeverReplacesAndSaysWhyItFails) {
  const std::string kUnsupportedRename = std::to_string(EINVAL);  // renameat2 without RENAME_NOREPLACE
  const struct {
    const char* what;
    bool pending;     // a journal waits under the name already
    int linkError;    // linkat fails with this; 0: it runs
    std::string message;
  } cases[] = {
      {"pending journal", true, 0, "The recovery journal could not be committed: File exists."},
      {"no hard links", false, EPERM,
       "The recovery journal could not be committed: its volume can neither rename without the risk of replacing a "
       "file nor make hard links (Operation not permitted)."},
      {"an I/O error", false, EIO, "The recovery journal could not be committed: Input/output error."},
  };
  for (const auto& c : cases) {
    TempDir temp;
    detail::EngineSteps steps{Url::file(temp.path())};
    if (c.pending) temp.write("active.json", "pending");
    RenameJournal journal;
    journal.id = Uuid::random();
    journal.entries.push_back(
        {"/v/a.txt", "/v/b.txt", "/v/" + journal::stagingName(journal.id, 0), {1, 2, 3, 4}, {1, 5, 6, 7}});
    std::map<std::string, std::string> faults{{"VELOTRIM_FAULT_AT", "3"},
                                              {"VELOTRIM_FAULT_ACTION", kUnsupportedRename}};
    if (c.linkError) faults["VELOTRIM_FAULT_LINKAT"] = "active.json:" + std::to_string(c.linkError);
    std::string message;
    {
      ArmedFaults armed(faults);  // write, fsync, then the no-replace rename: call 3
      message = messageOf(
          [&] { steps.persist(journal, steps.journalFile("active.json"), detail::EngineSteps::Commit::first); });
    }
    EXPECT_EQ(message, c.message) << c.what;
    const State left = c.pending ? State{{"active.json", "pending"}} : State{};
    EXPECT_EQ(strayFiles(temp.path()), left) << c.what;
  }
}

// A disk that fails while "undo.json" is opened, examined or read: the last batch may well be
// there, so the count of files to undo is an error, never 0.
TEST(FailingDisk, AnUnreadableUndoJournalIsNeverNothingToUndo) {
  const Scenario scenario{"Undoable", {{"f", "a.txt", "b.txt"}}};
  Workspace space(scenario);
  RenameEngine engine(Url::file(space.journal()));
  engine.execute(space.intents());
  const std::string eio = "undo.json:" + std::to_string(EIO);
  const std::string text = platform::errorText(EIO);
  const struct {
    const char* variable;
    std::string message;
  } cases[] = {
      {"VELOTRIM_FAULT_OPEN", "The rename journal could not be opened: " + text + "."},
      {"VELOTRIM_FAULT_STATX", "The rename journal could not be examined: " + text + "."},
      {"VELOTRIM_FAULT_READ", "The rename journal could not be read: " + text + "."},
  };
  for (const auto& c : cases) {
    ArmedFaults failing({{c.variable, eio}});
    EXPECT_EQ(messageOf([&] { engine.undoCount(); }), c.message) << c.variable;
  }
  EXPECT_EQ(engine.undoCount(), 1);
}

// Every folder the engine creates for its journal is synced into the folder that holds it, before
// any journal is written there; a folder that cannot be made durable stops the engine.
TEST(FailingDisk, CreatedJournalFoldersAreMadeDurable) {
  TempDir temp;
  const std::string log = temp.path("calls.log");
  ::setenv("VELOTRIM_FAULT_LOG", log.c_str(), 1);
  velotrim_fault_arm();
  RenameEngine engine(Url::file(temp.path("data/Velotrim")));
  velotrim_fault_disarm();
  std::vector<std::string> synced;
  for (const Call& call : readCalls(log)) synced.push_back(call.kind + " " + call.first + " " + call.second);
  EXPECT_EQ(synced, (std::vector<std::string>{"fsync " + temp.path() + " dir", "fsync " + temp.path("data") + " dir"}));

  ::setenv("VELOTRIM_FAULT_AT", "1", 1);
  ::setenv("VELOTRIM_FAULT_ACTION", std::to_string(EIO).c_str(), 1);
  velotrim_fault_arm();
  const std::string failure = messageOf([&] { RenameEngine other(Url::file(temp.path("other"))); });
  velotrim_fault_disarm();
  for (const char* name : {"VELOTRIM_FAULT_LOG", "VELOTRIM_FAULT_AT", "VELOTRIM_FAULT_ACTION"}) ::unsetenv(name);
  EXPECT_EQ(failure, "The folder \xE2\x80\x9C" + temp.path().substr(temp.path().rfind('/') + 1) +
                         "\xE2\x80\x9D could not be saved to disk: " + platform::errorText(EIO) + ".");
}

}  // namespace
}  // namespace velotrim
