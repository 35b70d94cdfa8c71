#pragma once

// Runs engine_child (a batch, an undo or a recovery in its own process, under the fault
// injector) and reads what it did: its outcome and the numbered calls that the injector logged.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace velotrim::testing {

struct ChildResult {
  bool killed = false;  // by SIGKILL
  int exitCode = -1;
  long calls = 0;
  std::string outcome;  // "ok", "error:<message>" or "setup:<message>"
};

struct Spawned {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
};

// Starts engine_child with args and, besides this process's environment less every
// VELOTRIM_FAULT_ variable, env; the descriptors in inherit stay open in it.
Spawned spawnChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::vector<int>& inherit = {});
ChildResult waitChild(const Spawned& child);
ChildResult runChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);

// One line of the injector's log.
struct Call {
  std::string kind;
  std::string first;
  std::string second;
  bool inJournalFolder = false;  // set by whoever knows the journal folder
};
std::vector<Call> readCalls(const std::string& logPath);

// Whether a logged call is a move of a batch file (the journal's own renames are of its
// ".journal-" temporary files).
bool isFileMove(const Call& call);
// The number (from 1) of the call that syncs the folder after the n-th file move of a run; 0
// when the run made fewer moves.
size_t syncAfterFileMove(const std::vector<Call>& calls, size_t n);

}  // namespace velotrim::testing
