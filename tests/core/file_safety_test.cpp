#include "velotrim/file_safety.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/filesystem.h"
#include "safety/same_file.h"
#include "errors.h"
#include "temp_dir.h"
#include "velotrim/error.h"

namespace velotrim {
namespace {

using testing::failureOf;

// Both endings start with a space because the file name is put in front. An empty name therefore
// gives a message that begins with that space.
const std::string kRegularOnly = " is not a regular file, or is a symbolic/hard link.";
const std::string kMissing = " is missing or no longer accessible.";

// The name is the last component of the folder that was asked for, even when an earlier component
// caused the failure: "real/midlink/deep" fails at midlink but the message names deep.
std::string unsafeFolder(const std::string& name) {
  return "Cannot safely open " + name + ". Symbolic links and unavailable folders are not supported.";
}

// The iterator's own descriptor is counted too. It adds the same amount each time, so two counts
// can be compared with each other but neither is exact alone.
size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Gives the identity of a link itself instead of its target, so an expected value cannot hide that
// a link was followed. It uses EXPECT_EQ because ASSERT_EQ cannot be used in a function that
// returns a value.
FileIdentity identityOf(const std::string& path) {
  platform::StatResult result = platform::statAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
  EXPECT_EQ(result.error, 0) << path;
  return result.status.identity;
}

// The identity as the safe access records it: with the kind and ID of its volume.
FileIdentity recordedIdentityOf(const std::string& path) {
  FileIdentity identity = identityOf(path);
  struct statfs volume {};
  EXPECT_EQ(::statfs(path.c_str(), &volume), 0) << path;
  identity.fileSystemType = static_cast<uint32_t>(volume.f_type);
  std::memcpy(&identity.fileSystemID, &volume.f_fsid, sizeof identity.fileSystemID);
  return identity;
}

// Each test gets a fresh tree with a real path of three folders and a link at each position of it:
// "link" at the start, "midlink" in the middle and "lastlink" at the end.
class FileSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.mkdir("real/sub/deep");
    dir.write("real/sub/deep/file.txt");
    dir.write("file.txt");
    std::filesystem::create_directory_symlink(dir.path("real"), dir.path("link"));
    // The target is relative to the folder holding the link, so midlink leads to real/sub.
    // Followed, real/midlink/deep would be an existing folder, which means a refusal comes from
    // the link and not from a missing target.
    std::filesystem::create_directory_symlink("sub", dir.path("real/midlink"));
    std::filesystem::create_directory_symlink("deep", dir.path("real/sub/lastlink"));
    std::filesystem::create_symlink("nowhere", dir.path("dangling"));
  }

  testing::TempDir dir;
};

// A link anywhere in the path is refused, but "." and ".." are removed from the text first. That
// is why "link/.." opens the temporary folder itself although "link" alone is refused.
TEST_F(FileSafetyTest, DirectoryFDOpensRealFoldersOnly) {
  const struct {
    std::string relative;
    std::string failsNaming;  // empty: opens the folder at `opens`
    std::string opens;
  } cases[] = {
      {"", "", ""},
      {"real/sub/deep", "", "real/sub/deep"},
      {"real/./sub/../sub/deep/", "", "real/sub/deep"},
      {"link/..", "", ""},  // removed lexically; the link is never touched
      {"link", "link", ""},
      {"link/sub/deep", "deep", ""},
      {"real/midlink/deep", "deep", ""},
      {"real/sub/lastlink", "lastlink", ""},
      {"dangling", "dangling", ""},
      {"missing/sub", "sub", ""},
      {"real/sub/missing", "missing", ""},
      {"file.txt", "file.txt", ""},
      {"file.txt/inner", "inner", ""},
  };
  // Taken before the loop and compared after it: a walk that fails halfway must also close the
  // folders it had opened. Each successful descriptor closes at the end of its own turn.
  const size_t before = openDescriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    Url url = Url::file(c.relative.empty() ? dir.path() : dir.path(c.relative), true);
    if (!c.failsNaming.empty()) {
      EXPECT_EQ(failureOf([&] { FileSafety::directoryFD(url); }), unsafeFolder(c.failsNaming));
      continue;
    }
    UniqueFd fd = FileSafety::directoryFD(url);
    ASSERT_TRUE(fd);
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    // O_RDONLY is 0, so this holds only when neither O_PATH nor a write mode is set. An O_PATH
    // descriptor would be enough to walk through a folder but not to list it.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & (O_PATH | O_ACCMODE), O_RDONLY) << "the last folder is opened for reading";
    platform::StatResult status = platform::statFd(fd.get());
    EXPECT_EQ(status.status.identity, identityOf(c.opens.empty() ? dir.path() : dir.path(c.opens)));
  }
  EXPECT_EQ(openDescriptors(), before);
}

// The root has no component to walk, so it is a case of its own. All four spellings must come down
// to "/", since going up from the root stays there.
TEST_F(FileSafetyTest, DirectoryFDOfTheRootIsReadable) {
  for (const char* root : {"/", "/.", "/..", "//"}) {
    UniqueFd fd = FileSafety::directoryFD(Url::file(root, true));
    ASSERT_TRUE(fd) << root;
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(platform::statFd(fd.get()).status.identity, identityOf("/"));
    // The descriptor is handed over here, so the checks that need it come first. Finding "proc" in
    // the list shows that the folder can really be read.
    std::vector<std::string> names = platform::listDirectory(std::move(fd), "/");
    EXPECT_NE(std::find(names.begin(), names.end(), "proc"), names.end()) << root;
  }
}

// A relative path is refused as firmly as a web address: it would depend on the current folder of
// the process. The empty path counts as relative.
TEST_F(FileSafetyTest, DirectoryFDRefusesWhatIsNotALocalFolder) {
  for (const Url& url : {Url::other("https://example.com/folder"), Url::file("relative/folder", true),
                         Url::file("", true), Url::file("./tmp", true)}) {
    EXPECT_EQ(failureOf([&] { FileSafety::directoryFD(url); }), "Choose a local folder.") << url.path();
  }
}

// fileStat takes a bare name and an open folder, and looks at the entry itself. A dangling link is
// therefore "not a regular file" and not "missing", because the link does exist.
TEST_F(FileSafetyTest, FileStatAcceptsOnlyASingleLinkedRegularFile) {
  dir.write("real/plain.txt");
  dir.write("real/hard.txt");
  ASSERT_EQ(::link(dir.path("real/hard.txt").c_str(), dir.path("real/hard-too.txt").c_str()), 0);
  std::filesystem::create_symlink("plain.txt", dir.path("real/sym.txt"));
  std::filesystem::create_symlink("gone.txt", dir.path("real/dangling.txt"));
  // Opening a fifo for reading blocks until a writer comes, so a check that opened the file in the
  // ordinary way would hang here.
  ASSERT_EQ(::mkfifo(dir.path("real/fifo").c_str(), 0600), 0);
  dir.write("real/sub/inner.txt");

  UniqueFd folder = FileSafety::directoryFD(dir.folderUrl("real"));
  FileStatus plain = FileSafety::fileStat("plain.txt", folder.get());
  EXPECT_TRUE(S_ISREG(plain.mode));
  EXPECT_EQ(plain.linkCount, 1u);
  EXPECT_EQ(plain.identity, identityOf(dir.path("real/plain.txt")));

  // The last three names must not reach a file by accident. sub/inner.txt exists but lies deeper
  // than the folder, and the 11-byte name holds "plain.txt", a zero byte and "x": cut at the zero
  // byte, as a C string is, it would match the good file plain.txt.
  const struct {
    std::string name;
    std::string message;
  } refused[] = {
      {"hard.txt", "hard.txt" + kRegularOnly},
      {"hard-too.txt", "hard-too.txt" + kRegularOnly},
      {"sym.txt", "sym.txt" + kRegularOnly},
      {"dangling.txt", "dangling.txt" + kRegularOnly},
      {"sub", "sub" + kRegularOnly},
      {"midlink", "midlink" + kRegularOnly},
      {"fifo", "fifo" + kRegularOnly},
      {"missing.txt", "missing.txt" + kMissing},
      {"", kMissing},
      {"sub/inner.txt", "sub/inner.txt" + kMissing},  // never walks below the folder
      {std::string("plain.txt\0x", 11), std::string("plain.txt\0x", 11) + kMissing},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(failureOf([&] { FileSafety::fileStat(c.name, folder.get()); }), c.message) << c.name;
  }
}

TEST_F(FileSafetyTest, RecordGivesTheFileAndItsFolderThroughOneDescriptor) {
  dir.write("real/a.txt");
  dir.write("real/b.txt");
  auto [a, aFolder] = FileSafety::record(dir.url("real/a.txt"), false);
  auto [b, bFolder] = FileSafety::record(dir.url("real/b.txt"), false);
  auto [deep, deepFolder] = FileSafety::record(dir.url("real/sub/deep/file.txt"), false);
  EXPECT_EQ(a, recordedIdentityOf(dir.path("real/a.txt")));
  struct statx raw {};
  ASSERT_EQ(::statx(AT_FDCWD, dir.path("real/a.txt").c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &raw), 0);
  EXPECT_EQ(a.inode, raw.stx_ino);
  if (raw.stx_mask & STATX_BTIME) {
    EXPECT_EQ(a.birthSeconds, raw.stx_btime.tv_sec);
    EXPECT_EQ(a.birthNanos, raw.stx_btime.tv_nsec);
    EXPECT_NE(a.birthSeconds, 0);
  } else {
    EXPECT_EQ(a.birthSeconds, 0) << "no birth time on this file system";
  }
  EXPECT_EQ(aFolder, recordedIdentityOf(dir.path("real")));
  EXPECT_NE(a, b);
  EXPECT_EQ(aFolder, bFolder);
  EXPECT_EQ(deep, recordedIdentityOf(dir.path("real/sub/deep/file.txt")));
  EXPECT_EQ(deepFolder, recordedIdentityOf(dir.path("real/sub/deep")));

  dir.write("real/.velotrim-ABC-0");
  auto [staged, stagedFolder] = FileSafety::record(dir.url("real/.velotrim-ABC-0"), true);
  EXPECT_EQ(staged, recordedIdentityOf(dir.path("real/.velotrim-ABC-0")));
  EXPECT_EQ(stagedFolder, aFolder);
}

// Several cases are wrong in two ways, and the message shows which check comes first.
// "missing/.hidden" reports the name, so names are checked before the folder is opened;
// "link/a.txt" reports the folder, so the folder is opened before the file is looked at.
TEST_F(FileSafetyTest, RecordRefusesInTheOrderOfItsChecks) {
  dir.write("real/.hidden");
  dir.write("real/a.txt");
  const struct {
    Url url;
    std::string message;
  } cases[] = {
      {Url::other("https://example.com/a.txt"), "Only local file URLs are supported."},
      {Url::file("a.txt"), "Choose a local folder."},
      {Url::file("real/a.txt"), "Choose a local folder."},
      {dir.url("real/.hidden"), "Hidden filenames and dot names are not supported."},
      {dir.url("missing/.hidden"), "Hidden filenames and dot names are not supported."},
      {dir.url("missing/a:b.txt"), "Remove slashes, colons, or control characters."},
      {dir.url("missing/bad\xFF.txt"), "Remove slashes, colons, or control characters."},
      {dir.url("link/a.txt"), unsafeFolder("link")},
      {dir.url("link/sub/deep/file.txt"), unsafeFolder("deep")},
      {dir.url("real/missing.txt"), "missing.txt" + kMissing},
      {dir.url("real/sub"), "sub" + kRegularOnly},
      {dir.url("real/midlink"), "midlink" + kRegularOnly},
  };
  const size_t before = openDescriptors();
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { FileSafety::record(c.url, false); }), c.message) << c.url.path();
  }
  EXPECT_EQ(openDescriptors(), before);
}

// A FileRecord describes the file as it was when made, and its URL stays usable after the file is
// gone. Each later call looks at the disk again, so the same path first gives "missing" and then,
// once a folder has taken the name, "not a regular file".
TEST_F(FileSafetyTest, RecordSeesAFileThatVanishedOrBecameAFolder) {
  const std::string path = dir.write("real/a.txt");
  FileRecord record(Url::file(path));
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(failureOf([&] { FileSafety::record(record.url(), false); }), "a.txt" + kMissing);
  EXPECT_EQ(failureOf([&] { FileRecord again(record.url()); }), "a.txt" + kMissing);
  dir.mkdir("real/a.txt");
  EXPECT_EQ(failureOf([&] { FileSafety::record(record.url(), false); }), "a.txt" + kRegularOnly);
}

TEST(PackageTest, IsInsidePackageLooksAtTheFoldersAboveTheFile) {
  // The answer comes from the text of the path alone; the test creates none of these files. Case
  // is folded beyond ASCII, as the KELVIN SIGN shows. Its literal is split before "EY" because a
  // hex escape would otherwise take in the "E" as another digit.
  const struct {
    std::string path;
    bool inside;
  } cases[] = {
      {"/t/Report.pages/sub/file.txt", true},
      {"/t/Report.pages/file.txt", true},
      {"/t/Trip.PHOTOSLIBRARY/img.jpg", true},
      {"/t/Tool.App/Contents/x", true},
      {"/x.app/file", true},
      {"/t/Trip.\xE2\x84\xAA" "EY/file", true},  // KELVIN SIGN lower-cases to "k"
      {"rel/Show.key/slide", true},
      {"/t/Report.pages", false},  // the file's own extension never counts
      {"/t/file.app", false},
      {"/t/plain/file.txt", false},
      {"/t/.app/file", false},  // a leading period is no extension
      {"/t/name./file", false},
      {"/t/app/file", false},
      {"/t/Report.pages.bak/file", false},
      {"/file.app", false},
      {"/", false},
      {"rel/file", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileSafety::isInsidePackage(Url::file(c.path)), c.inside) << c.path;
  }
  // Goes through the extensions one at a time, each as the folder directly above a file, so a
  // failure names the extension that is not recognised.
  for (const char* extension : {"app", "bundle", "framework", "photoslibrary", "photolibrary", "xcodeproj",
                                "playground", "rtfd", "pages", "numbers", "key"}) {
    EXPECT_TRUE(FileSafety::isInsidePackage(Url::file(std::string("/t/x.") + extension + "/f"))) << extension;
  }
}

TEST_F(FileSafetyTest, FileRecordRefusesFilesInsideBundlesBeforeLookingAtThem) {
  dir.write("Report.pages/Data/file.txt");
  dir.write("Trip.PHOTOSLIBRARY/img.jpg");
  for (const char* relative : {"Report.pages/Data/file.txt", "Trip.PHOTOSLIBRARY/img.jpg", "Report.pages/missing.txt",
                               "plain/../Trip.PHOTOSLIBRARY/img.jpg"}) {
    EXPECT_EQ(failureOf([&] { FileRecord record(dir.url(relative)); }),
              "Files inside application or document bundles are not supported.")
        << relative;
  }
  dir.write("Report.pages.txt");
  FileRecord ordinary(dir.url("real/../Report.pages.txt"));
  EXPECT_EQ(ordinary.url().path(), dir.path("Report.pages.txt"));
  EXPECT_EQ(ordinary.identity(), recordedIdentityOf(dir.path("Report.pages.txt")));
}

// For a folder, the read bit allows listing and the execute bit allows reaching what is inside;
// each folder here denies one of them to the unprivileged user.
TEST_F(FileSafetyTest, PermissionsBiteForAnUnprivilegedUser) {
  dir.write("noread/file.txt");
  dir.mkdir("noread/inner");
  dir.write("nosearch/file.txt");
  dir.mkdir("nosearch/inner");
  ASSERT_EQ(::chmod(dir.path("noread").c_str(), 0311), 0);    // search, no reading
  ASSERT_EQ(::chmod(dir.path("nosearch").c_str(), 0644), 0);  // reading, no search
  testing::allowUnprivilegedAccess(dir);

  // Folders on the way need only search permission, but the last one must be readable. So "noread"
  // itself is refused while noread/inner opens through it. "nosearch" does open, and its file then
  // counts as missing because the lookup inside it fails.
  const struct {
    std::function<void()> body;
    std::string message;
  } cases[] = {
      {[&] { FileSafety::directoryFD(dir.folderUrl("noread")); }, unsafeFolder("noread")},
      {[&] { FileSafety::record(dir.url("noread/file.txt"), false); }, unsafeFolder("noread")},
      {[&] { FileSafety::directoryFD(dir.folderUrl("noread/inner")); }, "(no failure)"},  // walked search-only
      {[&] { FileSafety::directoryFD(dir.folderUrl("nosearch/inner")); }, unsafeFolder("inner")},
      {[&] { FileSafety::record(dir.url("nosearch/file.txt"), false); }, "file.txt" + kMissing},
  };
  int status = testing::runUnprivileged([&] {
    int failed = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
      std::string message = failureOf(cases[i].body);
      if (message != cases[i].message) {
        std::fprintf(stderr, "case %zu: got \"%s\"\n", i, message.c_str());
        // The index is raised by one because 0 means success. When several cases fail, the number
        // tells the last one and the printed lines tell them all.
        failed = static_cast<int>(i) + 1;
      }
    }
    return failed;
  });
  EXPECT_EQ(status, 0);
}

// Runs body in a forked child whose root folder is `root`; 125 when the system allows no such
// child (a user that is not root gets one through a user namespace where that is permitted).
int inChildWithRoot(const std::string& root, const std::function<int()>& body) {
  // The child starts with a copy of the parent's memory, so body can use everything the test
  // prepared. It leaves through _exit, which runs no destructors or exit handlers; those belong to
  // the parent's copy of the test.
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // chroot needs a privilege that an ordinary user lacks. Inside a new user namespace the
    // process has it, limited to that namespace.
    if (::geteuid() != 0 && ::unshare(CLONE_NEWUSER) != 0) ::_exit(125);
    // chroot does not move the current folder, which would stay outside the new root; chdir brings
    // it inside.
    if (::chroot(root.c_str()) != 0 || ::chdir("/") != 0) ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  // An exit status keeps only 8 bits, so body has to return 0 to 255 and leave 125 free. A child
  // ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A root laid out like macOS's, where "tmp", "var" and "etc" are links into "private": only those
// links are walked through "private", and no link is ever followed. Runs in a forked child that
// takes a temporary folder as its root.
TEST(PrivateRootTest, FirstComponentsLinkedIntoPrivateAreWalkedThroughIt) {
  testing::TempDir root;
  root.write("private/tmp/work/f.txt");
  root.mkdir("private/var/db");
  root.mkdir("private/etc");
  root.mkdir("elsewhere/work");
  std::filesystem::create_directory_symlink("private/tmp", root.path("tmp"));
  std::filesystem::create_directory_symlink("/private/var", root.path("var"));
  std::filesystem::create_directory_symlink("elsewhere", root.path("etc"));
  std::filesystem::create_directory_symlink("private/tmp", root.path("other"));

  const struct {
    std::string folder;
    std::string opens;  // relative to the new root; empty: refused naming `refusedName`
    std::string refusedName;
  } cases[] = {
      {"/tmp/work", "private/tmp/work", ""}, {"/tmp", "private/tmp", ""},   {"/var/db", "private/var/db", ""},
      {"/private/tmp/work", "private/tmp/work", ""}, {"/etc", "", "etc"}, {"/etc/work", "", "work"},
      {"/other/work", "", "work"},
  };
  std::vector<FileIdentity> expected;
  for (const auto& c : cases) expected.push_back(c.opens.empty() ? FileIdentity{} : identityOf(root.path(c.opens)));
  const FileIdentity file = recordedIdentityOf(root.path("private/tmp/work/f.txt"));
  const FileIdentity fileFolder = recordedIdentityOf(root.path("private/tmp/work"));

  int status = inChildWithRoot(root.path(), [&] {
    int failed = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      std::string got;
      try {
        UniqueFd fd = FileSafety::directoryFD(Url::file(c.folder, true));
        got = platform::statFd(fd.get()).status.identity == expected[i] ? "" : "another folder";
      } catch (const RenameFailure& failure) {
        got = failure.message();
      }
      if (got != (c.opens.empty() ? unsafeFolder(c.refusedName) : "")) {
        std::fprintf(stderr, "%s: %s\n", c.folder.c_str(), got.c_str());
        failed = static_cast<int>(i) + 1;
      }
    }
    auto [identity, folder] = FileSafety::record(Url::file("/tmp/work/f.txt"), false);
    if (identity != file || folder != fileFolder) failed = 100;
    return failed;
  });
  if (status == 125) GTEST_SKIP() << "this system lets no test take another root folder";
  EXPECT_EQ(status, 0);
}


// Recorded without a volume kind (a journal written before it was kept), a file is found again
// by today's rules: whole identity within one mount; across mounts (recovery and undo, after the
// volume was attached again under another device number) by inode and birth time, and only when
// the birth time is known.
TEST(SameFileTest, WithoutAVolumeKindOnlyTheDeviceMayDifferAndOnlyAcrossMountsWithABirthTime) {
  testing::TempDir dir;
  const FileIdentity real = identityOf(dir.write("file.txt"));
  if (real.birthSeconds == 0 && real.birthNanos == 0) {
    GTEST_SKIP() << "the temporary folder's file system gives no birth time";
  }
  ASSERT_EQ(real.fileSystemType, 0u);
  FileIdentity noBirth = real;
  noBirth.birthSeconds = 0;
  noBirth.birthNanos = 0;
  auto with = [](FileIdentity identity, int32_t device, uint64_t inode, int64_t seconds, int64_t nanos) {
    identity.device += device;
    identity.inode += inode;
    identity.birthSeconds += seconds;
    identity.birthNanos += nanos;
    return identity;
  };
  FileIdentity foundOnExt4 = with(real, 1, 0, 0, 0);
  foundOnExt4.fileSystemType = 0xEF53;
  foundOnExt4.fileSystemID = 77;
  const struct {
    const char* name;
    FileIdentity recorded;
    FileIdentity found;
    bool same;
  } cases[] = {
      {"equal", real, real, true},
      {"equal/without birth time", noBirth, noBirth, true},
      {"device/differs with birth time known", real, with(real, 1, 0, 0, 0), true},
      {"device/differs with birth time 0, 0", noBirth, with(noBirth, 1, 0, 0, 0), false},
      {"device/differs, found with its volume", real, foundOnExt4, true},
      {"inode/differs", real, with(real, 0, 1, 0, 0), false},
      {"inode/differs with the device", real, with(real, 1, 1, 0, 0), false},
      {"birth/seconds differ", real, with(real, 0, 0, 1, 0), false},
      {"birth/seconds differ with the device", real, with(real, 1, 0, 1, 0), false},
      {"birth/nanos differ", real, with(real, 0, 0, 0, 1), false},
      {"birth/nanos differ with the device", real, with(real, 1, 0, 0, 1), false},
      {"birth/found without one", real, with(noBirth, 1, 0, 0, 0), false},
  };
  for (const auto& c : cases) {
    const bool sameDevice = c.recorded.device == c.found.device;
    EXPECT_EQ(detail::sameFile(c.recorded, c.found, detail::Scope::acrossMounts), c.same) << c.name;
    EXPECT_EQ(detail::sameFolder(c.recorded, c.found, detail::Scope::acrossMounts), c.same) << c.name;
    EXPECT_EQ(detail::sameFile(c.recorded, c.found, detail::Scope::thisMount), c.same && sameDevice) << c.name;
  }
}

// Each kind of volume is compared on what lasts there; fabricated identities as each kind
// reports them.
TEST(SameFileTest, EachKindOfVolumeByWhatLastsThere) {
  constexpr uint64_t kExt4 = 0xEF53, kBtrfs = 0x9123683E, kXfs = 0x58465342, kVfat = 0x4d44, kExfat = 0x2011BAB0,
                     kSmb2 = 0xFE534D42, kCifs = 0xFF534D42;
  auto id = [](int32_t device, uint64_t inode, int64_t seconds, int64_t nanos, uint64_t type, uint64_t fsid) {
    return FileIdentity{device, inode, seconds, nanos, type, fsid};
  };
  const FileIdentity ext4 = id(2049, 100, 1700000000, 123456789, kExt4, 0xA1);
  const FileIdentity btrfs = id(40, 257, 1700000000, 123456789, kBtrfs, 0xB1);
  const FileIdentity xfs = id(2050, 131, 1700000000, 123456789, kXfs, 2050);
  const FileIdentity vfat = id(1793, 1234, 1700000000, 120000000, kVfat, 1793);
  const FileIdentity vfatRoot = id(1793, 1, 0, 0, kVfat, 1793);
  const FileIdentity exfat = id(1794, 1234, 1700000000, 120000000, kExfat, 1794);
  const FileIdentity cifsMadeUp = id(60, 4242, 1700000000, 0, kSmb2, 0);  // created through the mount
  const FileIdentity cifsServer = id(61, 4242, 1700000000, 734512345, kSmb2, 0);

  enum : unsigned { file = 1, folder = 2, both = 3, neither = 0 };
  const struct {
    const char* name;
    FileIdentity recorded;
    FileIdentity found;
    unsigned thisMount;     // the same file / folder within one mount
    unsigned acrossMounts;  // the same file / folder for recovery and undo
  } cases[] = {
      {"ext4/equal", ext4, ext4, both, both},
      {"ext4/attached again: another device", ext4, id(1793, 100, 1700000000, 123456789, kExt4, 0xA1), neither,
       both},
      {"ext4/a copy: another inode and birth time", ext4, id(2049, 101, 1700000001, 5, kExt4, 0xA1), neither,
       neither},
      {"ext4/inode reused by a new file", ext4, id(2049, 100, 1700000050, 1, kExt4, 0xA1), neither, neither},
      {"ext4/another volume with the same inode and birth time", ext4,
       id(1793, 100, 1700000000, 123456789, kExt4, 0xA2), neither, neither},
      {"ext4/found on another kind of volume", ext4, id(1793, 100, 1700000000, 123456789, kXfs, 0xA1), neither,
       neither},
      {"btrfs/mounted again", btrfs, id(41, 257, 1700000000, 123456789, kBtrfs, 0xB1), neither, both},
      {"btrfs/a snapshot put in the subvolume's place", btrfs, id(41, 257, 1700000000, 123456789, kBtrfs, 0xB2),
       neither, neither},
      {"btrfs/fsid unknown on one side: today's rules", btrfs, id(41, 257, 1700000000, 123456789, kBtrfs, 0),
       neither, both},
      {"xfs/attached again: fsid follows the device", xfs, id(2051, 131, 1700000000, 123456789, kXfs, 2051),
       neither, both},
      {"vfat/inode renumbered in the same mount", vfat, id(1793, 99999, 1700000000, 120000000, kVfat, 1793), both,
       both},
      {"vfat/plugged in again", vfat, id(2065, 17, 1700000000, 120000000, kVfat, 2065), both, both},
      {"vfat/a copy gets another birth time", vfat, id(1793, 1234, 1700000000, 130000000, kVfat, 1793), neither,
       neither},
      {"vfat/no birth time known", id(1793, 1234, 0, 0, kVfat, 1793), id(1793, 1234, 0, 0, kVfat, 1793), folder,
       folder},
      {"vfat/found on another kind of volume", vfat, id(1793, 1234, 1700000000, 120000000, kExt4, 1), neither,
       neither},
      {"vfat/found where the volume kind is unknown", vfat, id(1793, 1234, 1700000000, 120000000, 0, 0), neither,
       neither},
      {"vfat/the root folder, whose birth time is not on disk", vfatRoot, id(2065, 1, 1699999999, 7, kVfat, 2065),
       folder, folder},
      {"vfat/the root against another folder", vfatRoot, id(1793, 5, 0, 0, kVfat, 1793), neither, neither},
      {"exfat/renumbered and plugged in again", exfat, id(2066, 8, 1700000000, 120000000, kExfat, 2066), both,
       both},
      {"exfat/folder whose birth time changed with a rename inside", exfat,
       id(1794, 1234, 1700000600, 0, kExfat, 1794), folder, folder},
      {"exfat/folder found on another kind of volume", exfat, id(1794, 1234, 1700000600, 0, kVfat, 1794), neither,
       neither},
      {"cifs/made-up birth time, then the server's after a new mount", cifsMadeUp, cifsServer, both, both},
      {"cifs/made-up birth time a second earlier", cifsMadeUp, id(60, 4242, 1699999999, 733000000, kSmb2, 0),
       both, both},
      {"cifs/the server's, then a made-up one: made again", cifsServer, id(62, 4242, 1700000000, 0, kSmb2, 0),
       neither, neither},
      {"cifs/two made-up birth times: made again", cifsMadeUp, id(60, 4242, 1700000001, 0, kSmb2, 0), neither,
       neither},
      {"cifs/made-up birth time beyond the tolerance", cifsMadeUp, id(61, 4242, 1700000002, 1, kSmb2, 0), neither,
       neither},
      {"cifs/the server's birth times differ", cifsServer, id(61, 4242, 1700000000, 734512346, kSmb2, 0), neither,
       neither},
      {"cifs/inode reused by another file", cifsMadeUp, id(60, 4243, 1700000000, 0, kSmb2, 0), neither, neither},
      {"cifs/mounted again with the SMB1 dialect", cifsServer, id(63, 4242, 1700000000, 734512345, kCifs, 0), both,
       both},
      {"cifs/found where the volume kind is unknown", cifsServer, id(61, 4242, 1700000000, 734512345, 0, 0), neither,
       neither},
  };
  for (const auto& c : cases) {
    for (detail::Scope scope : {detail::Scope::thisMount, detail::Scope::acrossMounts}) {
      const unsigned expected = scope == detail::Scope::thisMount ? c.thisMount : c.acrossMounts;
      const char* where = scope == detail::Scope::thisMount ? " (this mount)" : " (across mounts)";
      EXPECT_EQ(detail::sameFile(c.recorded, c.found, scope), (expected & file) != 0) << c.name << where;
      EXPECT_EQ(detail::sameFolder(c.recorded, c.found, scope), (expected & folder) != 0) << c.name << where;
    }
  }
}

// "The same file twice" and "already in the batch": by identity where the inode identifies a
// file, by path on FAT and exFAT, where files written together share a birth time and the inode
// number is made up anew (no hard links there, and only ASCII case is folded on both).
TEST(BatchKeyTest, IdentityWhereTheInodeIdentifiesAndThePathOnFat) {
  const FileIdentity ext4{2049, 100, 1700000000, 123456789, 0xEF53, 0xA1};
  const FileIdentity cifs{60, 4242, 1700000000, 0, 0xFE534D42, 0};
  const FileIdentity vfat{1793, 1234, 1700000000, 120000000, 0x4d44, 1793};
  const FileIdentity exfat{1794, 1234, 1700000000, 120000000, 0x2011BAB0, 1794};
  FileIdentity ext4Copy = ext4;
  ext4Copy.birthNanos += 1;
  FileIdentity vfatRenumbered = vfat;
  vfatRenumbered.inode = 99999;
  const struct {
    const char* name;
    std::string path1;
    FileIdentity identity1;
    std::string path2;
    FileIdentity identity2;
    bool same;
  } cases[] = {
      {"ext4/one file under two paths", "/d/a.txt", ext4, "/e/b.txt", ext4, true},
      {"ext4/two files", "/d/a.txt", ext4, "/d/a.txt", ext4Copy, false},
      {"cifs/one file under two paths", "/s/a.txt", cifs, "/s/b.txt", cifs, true},
      {"vfat/two files written together", "/u/a.txt", vfat, "/u/b.txt", vfat, false},
      {"vfat/one path, renumbered", "/u/a.txt", vfat, "/u/a.txt", vfatRenumbered, true},
      {"vfat/one name in two ASCII cases", "/u/Photo.JPG", vfat, "/u/photo.jpg", vfatRenumbered, true},
      {"vfat/non-ASCII case is not folded", "/u/\xC3\xA9.txt", vfat, "/u/\xC3\x89.txt", vfat, false},
      {"vfat/the folder in another case", "/u/Dir/a.txt", vfat, "/u/dir/a.txt", vfat, false},
      {"exfat/two files written together", "/x/a.txt", exfat, "/x/b.txt", exfat, false},
      {"exfat/one name in two ASCII cases", "/x/A.txt", exfat, "/x/a.txt", exfat, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::batchKey(Url::file(c.path1), c.identity1) == detail::batchKey(Url::file(c.path2), c.identity2),
              c.same)
        << c.name;
  }

  // The folder of a destination: on FAT by its path, whatever its inode number was when each
  // file of the batch was taken in.
  FileIdentity vfatFolder = vfat, vfatFolderLater = vfat;
  vfatFolderLater.inode += 1;
  EXPECT_EQ(detail::folderBatchKey(Url::file("/u/a.txt"), vfatFolder),
            detail::folderBatchKey(Url::file("/u/b.txt"), vfatFolderLater));
  EXPECT_NE(detail::folderBatchKey(Url::file("/u/a.txt"), vfatFolder),
            detail::folderBatchKey(Url::file("/v/a.txt"), vfatFolder));
  EXPECT_EQ(detail::folderBatchKey(Url::file("/d/a.txt"), ext4), detail::folderBatchKey(Url::file("/e/b.txt"), ext4));
}

// The identities that the safe access makes carry the kind and ID of their volume.
TEST(SameFileTest, RecordedIdentitiesCarryTheirVolume) {
  testing::TempDir dir;
  const std::string path = dir.write("real/a.txt");
  struct statfs volume {};
  ASSERT_EQ(::statfs(path.c_str(), &volume), 0);
  auto [file, folder] = FileSafety::record(Url::file(path), false);
  EXPECT_EQ(file.fileSystemType, static_cast<uint32_t>(volume.f_type));
  EXPECT_NE(file.fileSystemType, 0u);
  EXPECT_EQ(folder.fileSystemType, file.fileSystemType);
  EXPECT_EQ(folder.fileSystemID, file.fileSystemID);
  uint64_t fsid = 0;
  std::memcpy(&fsid, &volume.f_fsid, sizeof fsid);
  EXPECT_EQ(file.fileSystemID, fsid);
}

}  // namespace
}  // namespace velotrim
