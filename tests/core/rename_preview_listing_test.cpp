// The preview's folder listings, watched through the C library's fdopendir: this executable
// defines its own fdopendir, which counts every listing per folder and fails the one folder that
// a test names, then hands over to the real one.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "velotrim/rename_preview.h"

namespace {

std::mutex mutex;
std::map<ino_t, int> listings;
ino_t failing = 0;

}  // namespace

extern "C" DIR* fdopendir(int fd) {
  using Real = DIR* (*)(int);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fdopendir"));
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    std::lock_guard lock(mutex);
    ++listings[st.st_ino];
    if (st.st_ino == failing) {
      errno = EIO;
      return nullptr;
    }
  }
  return real(fd);
}

namespace velotrim {
namespace {

using Problem = std::optional<std::string>;

class PreviewListingTest : public ::testing::Test {
 protected:
  // Folders are told apart by inode: forget whatever an earlier test (or its clean-up) listed.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    std::lock_guard lock(mutex);
    failing = 0;
    listings.clear();
  }

  FileRecord add(const std::string& relative) { return FileRecord(Url::file(dir.write(relative))); }

  static ino_t inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_ino;
  }
  static int listingsOf(const std::string& path) {
    ino_t ino = inode(path);
    std::lock_guard lock(mutex);
    return listings[ino];
  }
  static size_t openDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  }
  static std::vector<Problem> problems(const std::vector<RenameIntent>& intents) {
    std::vector<Problem> result;
    for (const PreviewRow& row : RenamePreview::rows(intents, false)) result.push_back(row.problem);
    return result;
  }

  testing::TempDir dir;
};

TEST_F(PreviewListingTest, AFolderThatCannotBeListedBlocksItsRowsAndIsNotRetried) {
  FileRecord a = add("f/a.txt"), b = add("f/b.txt"), c = add("f/c.txt"), d = add("g/d.txt");
  {
    std::lock_guard lock(mutex);
    failing = inode(dir.path("f"));
  }
  const Problem cannotRead = "Cannot read this folder. Check its permissions.";
  const size_t descriptors = openDescriptors();
  EXPECT_EQ(problems({{a, "x.txt"}, {b, "b.txt"}, {c, ""}, {d, "a.txt"}}),
            (std::vector<Problem>{cannotRead, cannotRead, "The filename is empty.", std::nullopt}));
  EXPECT_EQ(listingsOf(dir.path("f")), 1);
  EXPECT_EQ(listingsOf(dir.path("g")), 1);
  EXPECT_EQ(openDescriptors(), descriptors) << "the folder that could not be listed is closed";
}

TEST_F(PreviewListingTest, EachFolderIsListedOncePerCallAndOnlyWhenNeeded) {
  std::vector<RenameIntent> intents;
  for (int i = 0; i < 20; ++i) {
    intents.push_back({add("many/" + std::to_string(i) + ".txt"), "renamed-" + std::to_string(i) + ".txt"});
  }
  intents.push_back({add("few/a.txt"), "b.txt"});
  // Both rows of this folder fail before their folder's listing is needed.
  intents.push_back({add("clash/a.txt"), "same.txt"});
  intents.push_back({add("clash/b.txt"), "SAME.txt"});

  for (int call = 1; call <= 2; ++call) {
    std::vector<Problem> got = problems(intents);
    EXPECT_EQ(std::count(got.begin(), got.end(), std::nullopt), 21);
    EXPECT_EQ(listingsOf(dir.path("many")), call);
    EXPECT_EQ(listingsOf(dir.path("few")), call);
    EXPECT_EQ(listingsOf(dir.path("clash")), 0);
  }
}

}  // namespace
}  // namespace velotrim
