#include "journal/rename_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "journal/engine_steps.h"
#include "errors.h"
#include "temp_dir.h"
#include "velotrim/error.h"
#include "velotrim/rename_engine.h"

namespace velotrim {
namespace {

using testing::messageOf;

using testing::TempDir;

const std::string kId = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
const std::string kNotFound = "No readable rename journal was found.";
const std::string kNotRegular =
    "The rename journal is not a regular file or exceeds the safe size limit. No files were changed.";
const std::string kDamaged = "The rename journal is damaged. Keep it for support; no files were changed.";
const std::string kUnsupported = "Unsupported rename journal.";
const std::string kUnsafe = "The rename journal failed safety checks. No files were changed.";
const std::string kTooLarge =
    "The batch or a complete file path is too large to journal safely. Shorten the folder path or filename. No "
    "new files were renamed.";

// The inode comes in as text so that a test can write a number beyond 64 bits, such as
// 18446744073709551616. The other values are fixed, so the inode alone tells two identities apart.
std::string identityText(const std::string& inode) {
  return R"({"device":2049,"inode":)" + inode + R"(,"birthSeconds":1700000000,"birthNanos":5})";
}
std::string identityText(int inode) { return identityText(std::to_string(inode)); }

template <typename Inode>
std::string entryText(const std::string& original, const std::string& final, const std::string& staging, Inode inode) {
  // Paths go in without JSON escaping. A caller that wants an escaped slash passes the backslash
  // itself, and a raw invalid byte reaches the reader unchanged.
  return R"({"original":")" + original + R"(","final":")" + final + R"(","staging":")" + staging +
         R"(","identity":)" + identityText(inode) + R"(,"parentIdentity":)" + identityText(2) + "}";
}

// The staging name joins the batch id and the entry's position, so entry 1 must end in "-1". Tests
// pass a wrong index or folder here to break that rule.
std::string stagingPath(size_t index, const std::string& folder = "/d") {
  return folder + "/.velotrim-" + kId + "-" + std::to_string(index);
}

// head holds every key before the entries, without the opening brace, so a test can change, drop
// or repeat a header field and keep the rest sound.
std::string journalText(const std::string& entries, const std::string& head = R"("version":1,"id":")" + kId +
                                                                          R"(","completed":false,"purpose":"rename")") {
  return "{" + head + R"(,"entries":[)" + entries + "]}";
}

// A swap of two files in "/d", the smallest journal that is valid.
std::string swapEntries() {
  return entryText("/d/a.txt", "/d/b.txt", stagingPath(0), 10) + "," +
         entryText("/d/b.txt", "/d/a.txt", stagingPath(1), 11);
}

RenameJournal sampleJournal(size_t count, const std::string& folder) {
  RenameJournal journal;
  journal.id = *Uuid::parse(kId);
  journal.purpose = JournalPurpose::undo;
  for (size_t i = 0; i < count; ++i) {
    journal.entries.push_back(JournalEntry{folder + "/f" + std::to_string(i) + ".txt",
                                           folder + "/g" + std::to_string(i) + ".txt", folder + "/" +
                                           journal::stagingName(journal.id, i),
                                           {-5, 18446744073709551615ULL - i, -1, 999999999, 0x4d44,
                                            18446744073709551615ULL},
                                           {7, 2, 3, 4}});
  }
  return journal;
}

class JournalTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: steps needs the path of temp, and active
  // needs steps. Moving temp down would read it before it is constructed.
  TempDir temp;
  detail::EngineSteps steps{Url::file(temp.path())};
  Url active = steps.journalFile("active.json");

  std::string readMessage(const std::string& bytes) {
    temp.write("active.json", bytes);
    return messageOf([&] { steps.read(active); });
  }
  // Looks for a leftover temporary file. The loop catches a name that is not expected, and the
  // count catches an expected one that is missing. The directory iterator also returns dot files,
  // so a hidden leftover is seen.
  bool onlyJournalFiles(std::initializer_list<std::string> names) {
    size_t count = 0;
    for (const auto& item : std::filesystem::directory_iterator(temp.path())) {
      ++count;
      if (std::find(names.begin(), names.end(), item.path().filename().string()) == names.end()) return false;
    }
    return count == names.size();
  }
};

TEST_F(JournalTest, PersistWritesCompactOrderedBytesThatReadBack) {
  RenameJournal journal = sampleJournal(1, "/v/x");
  steps.persist(journal, active);
  const std::string expected =
      R"({"version":1,"id":")" + kId +
      R"(","completed":false,"purpose":"undo","entries":[{"original":"\/v\/x\/f0.txt","final":"\/v\/x\/g0.txt",)"
      R"("staging":"\/v\/x\/.velotrim-)" + kId +
      R"(-0","identity":{"device":-5,"inode":18446744073709551615,"birthSeconds":-1,"birthNanos":999999999,)"
      R"("fileSystemType":19780,"fileSystemID":18446744073709551615},)"
      R"("parentIdentity":{"device":7,"inode":2,"birthSeconds":3,"birthNanos":4,"fileSystemType":0,)"
      R"("fileSystemID":0}}]})";
  EXPECT_EQ(testing::readFile(active.path()), expected);
  EXPECT_EQ(steps.read(active), journal);

  struct stat st {};
  ASSERT_EQ(::stat(active.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second persist replaces the first wholly and leaves no temporary file behind.
  RenameJournal bigger = sampleJournal(300, "/v/y");
  bigger.completed = true;
  bigger.purpose = JournalPurpose::rename;
  steps.persist(bigger, active);
  EXPECT_EQ(steps.read(active), bigger);
  EXPECT_TRUE(onlyJournalFiles({"active.json"}));
}

// The first write of a batch's journal never replaces one that is pending, whatever stands there.
TEST_F(JournalTest, AFirstCommitNeverReplaces) {
  using Commit = detail::EngineSteps::Commit;
  steps.persist(sampleJournal(1, "/v"), active, Commit::first);
  EXPECT_EQ(steps.read(active), sampleJournal(1, "/v"));
  const std::string pending = testing::readFile(active.path());
  EXPECT_EQ(messageOf([&] { steps.persist(sampleJournal(2, "/w"), active, Commit::first); }),
            "The recovery journal could not be committed.");
  EXPECT_EQ(testing::readFile(active.path()), pending);
  ASSERT_EQ(::unlink(active.path().c_str()), 0);
  // A dangling link looks absent to a check that follows links. The commit must still treat the
  // name as taken.
  ASSERT_EQ(::symlink("/nonexistent", active.path().c_str()), 0);
  EXPECT_EQ(messageOf([&] { steps.persist(sampleJournal(2, "/w"), active, Commit::first); }),
            "The recovery journal could not be committed.");
  EXPECT_TRUE(onlyJournalFiles({"active.json"})) << "the temporary file is removed";
}

TEST_F(JournalTest, PersistLimits) {
  EXPECT_EQ(messageOf([&] { steps.persist(sampleJournal(5001, "/v"), active); }), kTooLarge);
  EXPECT_FALSE(testing::exists(active.path()));

  // The final path is the longest: a folder of two-byte letters plus a 200-byte name.
  auto withPathBytes = [](size_t bytes) {
    const size_t folderBytes = bytes - 1 - 200;
    std::string folder = "/";
    while (folder.size() + 2 <= folderBytes) folder += "\xC3\xA9";
    while (folder.size() < folderBytes) folder += "x";
    RenameJournal journal = sampleJournal(1, folder);
    journal.entries[0].final = folder + "/" + std::string(196, 'g') + ".txt";
    return journal;
  };
  RenameJournal longest = withPathBytes(1023);
  ASSERT_EQ(longest.entries[0].final.size(), 1023u);
  steps.persist(longest, active);
  EXPECT_EQ(steps.read(active), longest);

  RenameJournal previous = longest;
  EXPECT_EQ(messageOf([&] { steps.persist(withPathBytes(1024), active); }), kTooLarge);
  EXPECT_EQ(steps.read(active), previous);

  // A path that is not UTF-8 cannot be encoded: the platform's error, the old journal intact.
  RenameJournal unencodable = sampleJournal(1, "/v");
  unencodable.entries[0].original = "/v/\xFF.txt";
  // The other failures in this test are told apart by message. This one is a SystemError, so the
  // type and the error code are checked.
  try {
    steps.persist(unencodable, active);
    ADD_FAILURE() << "persist accepted invalid UTF-8";
  } catch (const SystemError& error) {
    EXPECT_EQ(error.code(), EILSEQ);
  }
  EXPECT_EQ(steps.read(active), previous);
  EXPECT_TRUE(onlyJournalFiles({"active.json"}));
}

TEST_F(JournalTest, ReaderRefusesDamagedUnsupportedAndUnsafeJournals) {
  // The two base entries share no path, staging name or inode. A row that adds a changed second
  // entry therefore collides in the one field it names.
  const std::string e0 = entryText("/d/a.txt", "/d/b.txt", stagingPath(0), 10);
  const std::string e1 = entryText("/d/c.txt", "/d/e.txt", stagingPath(1), 11);
  std::string lotsOfEntries;
  for (int i = 0; i < 5001; ++i) {
    if (i) lotsOfEntries += ",";
    lotsOfEntries += entryText("/d/f" + std::to_string(i), "/d/g" + std::to_string(i), stagingPath(i), 100 + i);
  }
  std::string withoutNanos = swapEntries();
  // The search text includes the closing brace, but 15 characters are removed, one less than
  // found, so the brace stays. The first match is the identity of the first entry.
  withoutNanos.replace(withoutNanos.find(R"(,"birthNanos":5)"), 15, "");
  // The id is stored in lower case while the staging name keeps upper case. The row is accepted,
  // so ids are compared by value and not by spelling.
  const std::string lowerId = [] {
    std::string id = kId;
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
  }();
  // The rows go from text to meaning. Text that does not parse into the expected fields is
  // damaged, sound text with another version or a bad entry count is unsupported, and paths or
  // identities that break the rules are unsafe. The swap is accepted although /d/a.txt occurs
  // twice, because it is the original of one entry and the final of the other; a repeat among
  // originals or among finals is refused.
  struct Case {
    const char* what;
    // Numbers are tried at their edges: inode 18446744073709551615 is accepted and one more is
    // damaged, and device 2147483648 is one past the largest signed 32-bit value. The staging
    // index must be the plain position, so "-00" fails for entry 0 and "-3" fails in position 2.
    std::string bytes;
    std::string message;  // empty: accepted
  } cases[] = {
      {"swap", journalText(swapEntries()), ""},
      {"escaped slashes and lower-case id",
       journalText(entryText("\\/d\\/a.txt", "\\/d\\/b.txt", "\\/d\\/.velotrim-" + kId + "-0", 10),
                   R"("version":1,"id":")" + lowerId + R"(","completed":true,"purpose":"undo")"),
       ""},
      {"other key order and an extra key",
       R"({"entries":[)" + e0 + R"(],"purpose":"rename","extra":[1,{"a":null}],"completed":false,"id":")" + kId +
           R"(","version":1})",
       ""},
      {"largest inode",
       journalText(entryText("/d/a.txt", "/d/b.txt", stagingPath(0), std::string("18446744073709551615"))), ""},
      {"empty file", "", kDamaged},
      {"not an object", "[]", kDamaged},
      {"trailing text", journalText(e0) + "x", kDamaged},
      {"purpose move", journalText(e0, R"("version":1,"id":")" + kId + R"(","completed":false,"purpose":"move")"),
       kDamaged},
      {"no completed", journalText(e0, R"("version":1,"id":")" + kId + R"(","purpose":"rename")"), kDamaged},
      {"completed as a number", journalText(e0, R"("version":1,"id":")" + kId + R"(","completed":0,"purpose":"rename")"),
       kDamaged},
      {"malformed id", journalText(e0, R"("version":1,"id":"0F1E2D3C","completed":false,"purpose":"rename")"),
       kDamaged},
      {"version as a fraction",
       journalText(e0, R"("version":1.5,"id":")" + kId + R"(","completed":false,"purpose":"rename")"), kDamaged},
      {"identity without birthNanos", journalText(withoutNanos), kDamaged},
      {"negative inode", journalText(entryText("/d/a.txt", "/d/b.txt", stagingPath(0), -1)), kDamaged},
      {"inode beyond 64 bits",
       journalText(entryText("/d/a.txt", "/d/b.txt", stagingPath(0), std::string("18446744073709551616"))), kDamaged},
      {"device beyond 32 bits", journalText(e0).replace(journalText(e0).find("2049"), 4, "2147483648"), kDamaged},
      {"path not a string", journalText(R"({"original":1})"), kDamaged},
      {"invalid UTF-8", journalText(entryText("/d/\xFF.txt", "/d/b.txt", stagingPath(0), 10)), kDamaged},
      {"version 2", journalText(e0, R"("version":2,"id":")" + kId + R"(","completed":false,"purpose":"rename")"),
       kUnsupported},
      {"no entries", journalText(""), kUnsupported},
      {"5,001 entries", journalText(lotsOfEntries), kUnsupported},
      {"another batch's staging name",
       journalText(entryText("/d/a.txt", "/d/b.txt", "/d/.velotrim-1F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9-0", 10)),
       kUnsafe},
      {"index 3 in position 2", journalText(e0 + "," + e1 + "," + entryText("/d/x", "/d/y", stagingPath(3), 12)),
       kUnsafe},
      {"index with a leading zero", journalText(entryText("/d/a.txt", "/d/b.txt", "/d/.velotrim-" + kId + "-00", 10)),
       kUnsafe},
      {"final in another folder", journalText(entryText("/d/a.txt", "/e/b.txt", stagingPath(0), 10)), kUnsafe},
      {"staging in another folder", journalText(entryText("/d/a.txt", "/d/b.txt", stagingPath(0, "/e"), 10)),
       kUnsafe},
      {"hidden original", journalText(entryText("/d/.a.txt", "/d/b.txt", stagingPath(0), 10)), kUnsafe},
      {"hidden final", journalText(entryText("/d/a.txt", "/d/.b.txt", stagingPath(0), 10)), kUnsafe},
      {"relative original", journalText(entryText("d/a.txt", "d/b.txt", "d/.velotrim-" + kId + "-0", 10)), kUnsafe},
      {"dot component", journalText(entryText("/d/./a.txt", "/d/b.txt", stagingPath(0), 10)), kUnsafe},
      {"dot-dot component", journalText(entryText("/x/../d/a.txt", "/d/b.txt", stagingPath(0), 10)), kUnsafe},
      {"trailing slash", journalText(entryText("/d/a.txt/", "/d/b.txt", stagingPath(0), 10)), kUnsafe},
      {"double slash", journalText(entryText("//d/a.txt", "//d/b.txt", "//d/.velotrim-" + kId + "-0", 10)), kUnsafe},
      {"same original twice", journalText(e0 + "," + entryText("/d/a.txt", "/d/e.txt", stagingPath(1), 11)), kUnsafe},
      {"same final twice", journalText(e0 + "," + entryText("/d/c.txt", "/d/b.txt", stagingPath(1), 11)), kUnsafe},
      {"same identity twice", journalText(e0 + "," + entryText("/d/c.txt", "/d/e.txt", stagingPath(1), 10)), kUnsafe},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readMessage(c.bytes), c.message.empty() ? "(no error)" : c.message) << c.what;
  }
}

// The reader streams the text instead of building the document, and must still decide every
// input as a whole document would: a repeated key takes its last value, an unknown key's value
// (however deep) is ignored, and entries beyond the limit still have to parse.
TEST_F(JournalTest, ReaderDecidesRepeatedUnknownAndOverlongInputsAsAWholeDocument) {
  const std::string head = R"("version":1,"id":")" + kId + R"(","completed":false,"purpose":"rename")";
  const std::string e0 = entryText("/d/a.txt", "/d/b.txt", stagingPath(0), 10);
  std::string overlong;  // 5,001 sound entries
  for (int i = 0; i < 5001; ++i) {
    if (i) overlong += ",";
    overlong += entryText("/d/f" + std::to_string(i), "/d/g" + std::to_string(i), stagingPath(i), 100 + i);
  }
  // 100,000 open brackets and as many closing ones. A reader that called itself for each level
  // could run out of stack, so unknown values have to be skipped without deep recursion.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  std::string identityRepeated = e0;
  // The first device value has the wrong type and the second is sound. The row is accepted, so a
  // wrong type may count only if it is in the last value.
  identityRepeated.replace(identityRepeated.find(R"("device":2049)"), 13, R"("device":"x","device":2049)");
  // The entry count is judged after the whole text. 5,001 entries followed by a stray bracket are
  // damaged and not unsupported, and 5,001 entries followed by a second array of two are accepted,
  // because the later array counts.
  struct Case {
    const char* what;
    // Unknown values are ignored but must still be valid and within range. 1e400 overflows a
    // double and is damaged, -1e-400 shrinks to zero and passes, and 300 nines pass because the
    // number is below the largest double, about 1.8e308. A lone surrogate is damaged even under an
    // unknown key.
    std::string bytes;
    std::string message;  // empty: accepted
  } cases[] = {
      {"a repeated version, the last one 1", "{" + head + R"(,"version":2,"entries":[)" + e0 + R"(],"version":1})",
       ""},
      {"a repeated version, the last one 2", "{" + head + R"(,"entries":[)" + e0 + R"(],"version":2})",
       kUnsupported},
      {"a wrong id replaced by a sound one", R"({"id":"x",)" + head + R"(,"entries":[)" + e0 + "]}", ""},
      {"a sound id replaced by a wrong one", "{" + head + R"(,"entries":[)" + e0 + R"(],"id":"x"})", kDamaged},
      {"damaged entries replaced by sound ones",
       "{" + head + R"(,"entries":[{"original":1},7],"entries":[)" + e0 + "]}", ""},
      {"sound entries replaced by damaged ones", "{" + head + R"(,"entries":[)" + e0 + R"(],"entries":[[]]})",
       kDamaged},
      {"an identity field repeated", journalText(identityRepeated), ""},
      {"unknown keys at every level, holding the known names",
       "{" + head + R"(,"x":{"entries":[{"original":1}],"version":2,"id":[[{}]]},"entries":[)" +
           e0.substr(0, e0.size() - 1) + R"(,"identity":[],"identity":)" + identityText(10) +
           R"(,"y":{"original":null}}],"z":[true,false,null,-0,1.5e3,"\u00e9\/"]})",
       ""},
      {"unknown arrays nested 100,000 deep", "{" + head + R"(,"x":)" + deep + R"(,"entries":[)" + e0 + "]}", ""},
      {"a number out of every range under an unknown key", journalText(e0, head + R"(,"x":1e400)"), kDamaged},
      {"a number too small for any range under an unknown key", journalText(e0, head + R"(,"x":-1e-400)"), ""},
      {"an integer beyond 64 bits under an unknown key", journalText(e0, head + R"(,"x":)" + std::string(300, '9')),
       ""},
      {"a lone surrogate under an unknown key", journalText(e0, head + R"(,"x":"\udc00")"), kDamaged},
      {"an escaped key name",
       journalText(e0, R"("\u0076ersion":1,"id":")" + kId + R"(","completed":false,"purpose":"rename")"), ""},
      {"a byte-order mark first", "\xEF\xBB\xBF" + journalText(e0), ""},
      {"an entry that is not an object", journalText(e0 + ",7"), kDamaged},
      {"5,001 entries, then the journal ends", journalText(overlong), kUnsupported},
      {"5,001 entries, then trailing text", journalText(overlong) + "]", kDamaged},
      {"5,001 entries, then one without its staging path",
       journalText(overlong + R"(,{"original":"\/d\/x","final":"\/d\/y","identity":)" + identityText(1) +
                   R"(,"parentIdentity":)" + identityText(2) + "}"),
       kDamaged},
      {"5,001 entries, then a purpose that is unknown",
       "{" + head + R"(,"entries":[)" + overlong + R"(],"purpose":"move"})", kDamaged},
      {"5,001 entries replaced by two", "{" + head + R"(,"entries":[)" + overlong + R"(],"entries":[)" +
                                            swapEntries() + "]}",
       ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messageOf([&] { journal::decode(c.bytes); }), c.message.empty() ? "(no error)" : c.message) << c.what;
  }

  // The value that stays is the last one.
  const RenameJournal repeated = journal::decode(
      "{" + head + R"(,"completed":true,"purpose":"undo","entries":[)" + swapEntries() + "]}");
  // head has already set completed to false and purpose to rename, so these values can come only
  // from the second pair of keys.
  EXPECT_TRUE(repeated.completed);
  EXPECT_EQ(repeated.purpose, JournalPurpose::undo);
  EXPECT_EQ(repeated.entries.size(), 2u);
  EXPECT_EQ(repeated.entries[1].original, "/d/b.txt");
}

// The volume's kind and ID came after the first journals: a journal without them still reads (as
// 0, unknown, which gets the comparison of an ordinary volume), and where they are present they
// are read as strictly as the other fields.
TEST_F(JournalTest, TheVolumeOfAnIdentityIsOptionalButStrict) {
  const std::string oldIdentity = identityText(10);
  auto withVolume = [&](const std::string& fields) {
    return oldIdentity.substr(0, oldIdentity.size() - 1) + "," + fields + "}";
  };
  auto journalWith = [&](const std::string& identity) {
    return journalText(R"({"original":"\/d\/a.txt","final":"\/d\/b.txt","staging":")" + stagingPath(0) +
                       R"(","identity":)" + identity + R"(,"parentIdentity":)" + identityText(2) + "}");
  };
  const struct {
    const char* what;
    std::string identity;
    std::string message;  // empty: accepted
    uint64_t type = 0, id = 0;
  } cases[] = {
      {"an old journal without them", oldIdentity, ""},
      {"both", withVolume(R"("fileSystemType":61267,"fileSystemID":18446744073709551615)"), "", 0xEF53,
       18446744073709551615ULL},
      {"in another order", R"({"fileSystemID":7,"birthNanos":5,"fileSystemType":19780,"birthSeconds":1700000000,)"
                           R"("inode":10,"device":2049})",
       "", 0x4d44, 7},
      {"only the kind", withVolume(R"("fileSystemType":19780)"), "", 0x4d44, 0},
      {"repeated, the last one sound", withVolume(R"("fileSystemType":"x","fileSystemType":19780)"), "", 0x4d44, 0},
      {"negative", withVolume(R"("fileSystemType":-1)"), kDamaged},
      {"beyond 64 bits", withVolume(R"("fileSystemID":18446744073709551616)"), kDamaged},
      {"a fraction", withVolume(R"("fileSystemType":1.5)"), kDamaged},
      {"a string", withVolume(R"("fileSystemID":"7")"), kDamaged},
      {"null", withVolume(R"("fileSystemType":null)"), kDamaged},
      {"an object", withVolume(R"("fileSystemID":{})"), kDamaged},
  };
  for (const auto& c : cases) {
    const std::string bytes = journalWith(c.identity);
    EXPECT_EQ(messageOf([&] { journal::decode(bytes); }), c.message.empty() ? "(no error)" : c.message) << c.what;
    if (!c.message.empty()) continue;
    const FileIdentity read = journal::decode(bytes).entries[0].identity;
    EXPECT_EQ(read.fileSystemType, c.type) << c.what;
    EXPECT_EQ(read.fileSystemID, c.id) << c.what;
    EXPECT_EQ(read.inode, 10u) << c.what;
  }
}

TEST_F(JournalTest, ReaderOpensOnlyRegularFilesWithinTheLimit) {
  EXPECT_EQ(messageOf([&] { steps.read(active); }), kNotFound);

  // The link's target is a sound journal, so the refusal can come only from the link. It reports
  // the same message as a missing file.
  temp.write("real.json", journalText(swapEntries()));
  ASSERT_EQ(::symlink(temp.path("real.json").c_str(), active.path().c_str()), 0);
  EXPECT_EQ(messageOf([&] { steps.read(active); }), kNotFound);
  ASSERT_EQ(::unlink(active.path().c_str()), 0);

  // A folder and a FIFO can both be opened for reading, so a successful open is not enough and the
  // file type must be checked as well.
  temp.mkdir("active.json");
  EXPECT_EQ(messageOf([&] { steps.read(active); }), kNotRegular);
  ASSERT_EQ(::rmdir(active.path().c_str()), 0);

  ASSERT_EQ(::mkfifo(active.path().c_str(), 0600), 0);  // must not block
  EXPECT_EQ(messageOf([&] { steps.read(active); }), kNotRegular);
  ASSERT_EQ(::unlink(active.path().c_str()), 0);

  temp.write("active.json", "");
  // truncate grows the empty file to 128 MiB and one byte without writing the data. One byte less
  // gives a different message, which shows that the size check let the file through.
  ASSERT_EQ(::truncate(active.path().c_str(), 134'217'729), 0);
  EXPECT_EQ(messageOf([&] { steps.read(active); }), kNotRegular);
  ASSERT_EQ(::truncate(active.path().c_str(), 134'217'728), 0);  // exactly the limit is read (and is no JSON)
  EXPECT_EQ(messageOf([&] { steps.read(active); }), kDamaged);
}

TEST_F(JournalTest, AFolderThatCannotBeWrittenStopsPersistAndLockBeforeAnything) {
  testing::allowUnprivilegedAccess(temp);
  const std::string folder = temp.mkdir("journal");
  temp.write("journal/active.json", "previous");
  // Mode 0555 forbids new names in the folder but lets the old journal be read. Root is not bound
  // by mode bits, which is why the calls run through runUnprivileged.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  detail::EngineSteps readOnly{Url::file(folder)};
  // The return value tells which step failed: 1 for persist, 2 for lock.
  const int status = testing::runUnprivileged([&] {
    if (messageOf([&] { readOnly.persist(sampleJournal(1, "/v"), readOnly.journalFile("active.json")); }) !=
        "Cannot save a recovery journal. Check available disk space and folder access.") {
      return 1;
    }
    if (messageOf([&] { readOnly.lock(); }) != "Cannot open the rename lock.") return 2;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testing::readFile(folder + "/active.json"), "previous");
  EXPECT_FALSE(testing::exists(folder + "/.lock"));
}

// The journal's files are named inside the folder reached without following a link: a folder
// whose path runs through a link is refused before anything is written or removed there.
TEST_F(JournalTest, AJournalFolderBehindALinkIsNeitherWrittenNorEmptiedNorLocked) {
  const std::string real = temp.mkdir("real");
  temp.write("real/undo.json", "previous");
  ASSERT_EQ(::symlink(real.c_str(), temp.path("link").c_str()), 0);
  detail::EngineSteps linked{Url::file(temp.path("link"))};
  const std::string refused = "Cannot safely open link. Symbolic links and unavailable folders are not supported.";
  EXPECT_EQ(messageOf([&] { linked.persist(sampleJournal(1, "/v"), linked.journalFile("active.json")); }), refused);
  EXPECT_EQ(messageOf([&] { linked.removeDurably(linked.journalFile("undo.json")); }), refused);
  EXPECT_EQ(messageOf([&] { linked.lock(); }), "Cannot open the rename lock.");
  // The one entry left is undo.json. A lock file or a temporary file written through the link
  // would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(testing::readFile(real + "/undo.json"), "previous");
}

TEST_F(JournalTest, LockExcludesEveryMutatingOperationAndStays) {
  // This engine exists before the lock is taken and the other is built while it is held. Both must
  // fail, so the lock is tried by the operation and not by the constructor.
  RenameEngine engine(temp.url());
  const std::string busy = "Another Velotrim operation is running. Try again when it finishes.";
  {
    detail::EngineSteps::Lock held = steps.lock();
    RenameEngine other(temp.url());
    EXPECT_EQ(messageOf([&] { other.execute({}); }), busy);
    EXPECT_EQ(messageOf([&] { other.undo(); }), busy);
    EXPECT_EQ(messageOf([&] { engine.recover(); }), busy);
  }
  // Released: the next operation gets past the lock to its own check.
  EXPECT_EQ(messageOf([&] { engine.recover(); }), kNotFound);
  struct stat st {};
  ASSERT_EQ(::lstat(temp.path(".lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(::unlink(temp.path(".lock").c_str()), 0);
  // Opening with creation through this link would make a file elsewhere, so the lock must refuse
  // the link.
  ASSERT_EQ(::symlink("/nonexistent", temp.path(".lock").c_str()), 0);
  EXPECT_EQ(messageOf([&] { engine.recover(); }), "Cannot open the rename lock.");
}

}  // namespace
}  // namespace velotrim
