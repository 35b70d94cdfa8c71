// A batch, an undo or a recovery run in its own process, for the crash and fault tests:
//   engine_child <journal folder> execute <file> <new name> [<file> <new name> ...]
//   engine_child <journal folder> undo
//   engine_child <journal folder> recover
// Builds the intents first, then arms the fault injector for the engine call alone. Prints
// "calls=<n>" and then "ok" or "error:<message>" on standard output; after a recovery, "ok" is
// followed by " not-found:<original path>" for each file that it left alone because it was gone.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fault_inject.h"
#include "velotrim/error.h"
#include "velotrim/rename_engine.h"

int main(int argc, char** argv) {
  using namespace velotrim;
  if (argc < 3) return 2;
  std::string outcome = "ok";
  long calls = 0;
  try {
    RenameEngine engine(Url::file(argv[1]));
    std::vector<RenameIntent> intents;
    for (int i = 3; i + 1 < argc; i += 2) intents.push_back(RenameIntent{FileRecord(Url::file(argv[i])), argv[i + 1]});
    velotrim_fault_arm();
    try {
      if (std::strcmp(argv[2], "undo") == 0) {
        engine.undo();
      } else if (std::strcmp(argv[2], "recover") == 0) {
        for (const Url& file : engine.recover().notFound) outcome += " not-found:" + file.path();
      } else {
        engine.execute(intents);
      }
    } catch (const Error& error) {
      outcome = "error:" + error.localizedDescription();
    }
    calls = velotrim_fault_disarm();
  } catch (const Error& error) {
    outcome = "setup:" + error.localizedDescription();
  }
  std::printf("calls=%ld\n%s\n", calls, outcome.c_str());
  return 0;
}
