// The journal reader trusts nothing in the file: any bytes either decode into a journal that
// passed every check, or give one of the reader's own refusals. A decoded journal must survive
// a round trip through the writer unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "journal/rename_journal.h"
#include "velotrim/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velotrim;
  RenameJournal journal;
  try {
    journal = journal::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const RenameFailure&) {
    return 0;
  }
  if (journal::decode(journal::encode(journal)) != journal) std::abort();
  return 0;
}
