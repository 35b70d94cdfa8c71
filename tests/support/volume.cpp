/*
 * Makes small real file systems for tests by running the system's own tools: ext4 on a loop
 * device, which needs root, and FAT through FUSE. A test asks unavailable() first, where an empty
 * string means that the volume can be made and other text is the reason it cannot. The constructor
 * then builds an image, mounts it on a folder inside the TempDir, and the destructor undoes that.
 * Commands go through run(), which throws with the tool's output, or through tryRun() where
 * clean-up must not throw.
 */
#include "volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace velotrim::testing {
namespace {

// A tool's full path: PATH first, then the system folders that a user's PATH may lack.
std::string findTool(const std::string& name) {
  std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
  folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream list(folders);
  std::string folder;
  while (std::getline(list, folder, ':')) {
    // An empty entry, such as the one an unset PATH leaves at the front, is skipped instead of
    // meaning the current folder.
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Names what findTool cannot find, for example "missing tool: losetup, mount", or returns an empty
// string when nothing is missing.
std::string missingTools(std::initializer_list<const char*> names) {
  std::string missing;
  for (const char* name : names) {
    if (findTool(name).empty()) missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  return missing.empty() ? std::string() : "missing tool: " + missing;
}

std::string commandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + arg;
  return line;
}

// Runs argv[0] (looked up with findTool) with standard input from /dev/null, standard output
// into outPath and standard error appended to logPath; the exit status, or -1. A tool that
// leaves a daemon behind (fusefat) hands it these files, never a pipe that would keep a reader
// waiting.
int runTool(const std::vector<std::string>& argv, const std::string& outPath, const std::string& logPath) noexcept {
  // Looked up before the fork, so a missing tool gives -1 without starting a child. argv must hold
  // at least the tool's name, because at() would otherwise throw out of a noexcept function.
  const std::string program = findTool(argv.at(0));
  if (program.empty()) return -1;
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which stay alive until the child has called execv.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execv(program.c_str(), args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    // A signal may interrupt the wait; giving up then would leave the child unreaped and its
    // status lost.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The TempDir must outlive the volume. Otherwise its removal would walk into a file system that is
// still mounted.
Volume::Volume(const TempDir& dir, std::string_view name)
    : image_(dir.path(std::string(name) + ".img")), root_(dir.path(name)), log_(dir.path(std::string(name) + ".log")) {
  std::filesystem::create_directory(root_);
}

// Meaningful only while mounted; before that, the folder reports the device of the file system
// around it.
dev_t Volume::device() const {
  struct stat st {};
  if (::stat(root_.c_str(), &st) != 0) throw std::runtime_error("cannot examine the volume at " + root_);
  return st.st_dev;
}

std::string Volume::run(const std::vector<std::string>& argv) const {
  const std::string out = log_ + ".out";
  const int status = runTool(argv, out, log_);
  const std::string printed = readFile(out);
  if (status != 0) {
    // The output file is truncated for each command but the log only grows, so the message can
    // also carry what earlier tools wrote there.
    throw std::runtime_error(commandLine(argv) + " failed (status " + std::to_string(status) + "): " + printed +
                             readFile(log_));
  }
  return printed;
}

bool Volume::tryRun(const std::vector<std::string>& argv) const noexcept {
  return runTool(argv, log_ + ".out", log_) == 0;
}

std::string Ext4Volume::unavailable() {
  if (::geteuid() != 0) return "not root: loop devices and mounts need root";
  if (::access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices (/dev/loop-control)";
  return missingTools({"mkfs.ext4", "losetup", "mount", "umount"});
}

Ext4Volume::Ext4Volume(const TempDir& dir, std::string_view name, size_t kib, int blockSize,
                       std::string_view features)
    : Volume(dir, name) {
  try {
    {
      const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      // The image is extended without writing data, so it can be sparse; 4096 KiB gives 4,194,304
      // bytes.
      const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(kib) * 1024) == 0;
      if (fd >= 0) ::close(fd);
      if (!sized) throw std::runtime_error("cannot make the image " + image_);
    }
    // -F accepts a plain file in place of a block device, and -m 0 sets no blocks aside for root.
    // Inodes of 256 bytes have room for a file's creation time, which 128-byte ones lack.
    std::vector<std::string> mkfs{"mkfs.ext4", "-q", "-F", "-m", "0", "-b", std::to_string(blockSize), "-I", "256"};
    if (!features.empty()) mkfs.insert(mkfs.end(), {"-O", std::string(features)});
    mkfs.push_back(image_);
    run(mkfs);
    std::string loop = run({"losetup", "--find", "--show", image_});
    // losetup ends the device name with a newline, which would otherwise become part of the
    // argument to mount.
    loop.erase(loop.find_last_not_of("\n") + 1);
    // Recorded before the mount, so that a failing mount still gets the device detached.
    loops_.push_back(loop);
    run({"mount", "-t", "ext4", loop, root_});
    mounted_ = true;
  } catch (...) {
    // A constructor that throws gets no destructor call, so the loop device and the mount are
    // released here.
    cleanUp();
    throw;
  }
}

Ext4Volume::~Ext4Volume() { cleanUp(); }

void Ext4Volume::cleanUp() noexcept {
  // A lazy unmount as the last resort: whatever still holds the volume, the mount goes away.
  if (mounted_ && !tryRun({"umount", root_}) && !tryRun({"umount", "-l", root_})) {
    std::fprintf(stderr, "volume: cannot unmount %s\n", root_.c_str());
  }
  // Cleared even after a failure, so a second call does not try again.
  mounted_ = false;
  for (const std::string& loop : loops_) {
    if (!tryRun({"losetup", "-d", loop})) std::fprintf(stderr, "volume: cannot detach %s\n", loop.c_str());
  }
  loops_.clear();
}

// Brings the same file system back under another device number, as when a disk is plugged in
// again. The new loop device is attached while the old one is still in use, so --find cannot pick
// the old one. Nothing may hold files open on the volume, because the plain unmount would fail and
// throw.
void Ext4Volume::attachAgain() {
  const dev_t before = device();
  run({"umount", root_});
  // From here until the new mount, a throw must not make clean-up unmount a folder that is not
  // mounted.
  mounted_ = false;
  std::string second = run({"losetup", "--find", "--show", image_});
  second.erase(second.find_last_not_of("\n") + 1);
  // Both devices are listed until the old one is detached, so a failure in between leaks neither.
  loops_.push_back(second);
  run({"losetup", "-d", loops_.front()});
  loops_.erase(loops_.begin());
  run({"mount", "-t", "ext4", second, root_});
  mounted_ = true;
  if (device() == before) throw std::runtime_error("the volume came back under the same device number");
}

std::string Ext4Volume::fill(size_t keepKib) const {
  const std::string filler = path("filler");
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + filler);
  const std::vector<char> zeros(64 * 1024);
  off_t size = 0;
  bool full = true;
  // Smaller and smaller writes fill the last blocks; the sync after each round gives back what
  // delayed allocation held in reserve, until a round writes nothing at all.
  for (bool wrote = true; wrote && full;) {
    wrote = false;
    // Each size is written until it no longer fits: 64 KiB blocks first, then 1 KiB, then single
    // bytes for the remainder.
    for (size_t chunk : {zeros.size(), size_t{1024}, size_t{1}}) {
      ssize_t written;
      while ((written = ::write(fd, zeros.data(), chunk)) > 0 || (written < 0 && errno == EINTR)) {
        if (written > 0) size += written;
        wrote = wrote || written > 0;
      }
      // The inner loop ends on the first error. Anything but a full disk makes the whole call
      // fail.
      full = full && errno == ENOSPC;
    }
    ::fsync(fd);
    ::syncfs(fd);
  }
  if (full && keepKib > 0) {
    // Space is given back by shortening the filler: at 10,485,760 bytes with keepKib 64 it is cut
    // to 10,420,224. Asking for more than was written makes the length negative, so the truncation
    // fails and the call throws.
    full = ::ftruncate(fd, size - static_cast<off_t>(keepKib) * 1024) == 0 && ::fsync(fd) == 0 && ::syncfs(fd) == 0;
  }
  ::close(fd);
  if (!full) throw std::runtime_error("cannot fill the volume at " + root_);
  return filler;
}

std::string FatFuseVolume::unavailable() {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse";
  return missingTools({"mkfs.vfat", "fusefat", "fusermount"});
}

FatFuseVolume::FatFuseVolume(const TempDir& dir, std::string_view name, size_t kib) : Volume(dir, name) {
  // With -C the tool creates the image file itself, sized in KiB.
  run({"mkfs.vfat", "-C", image_, std::to_string(kib)});
  // fusefat chats on both outputs and then stays behind as the volume's daemon; both go to the log.
  run({"fusefat", "-o", "rw+", image_, root_});
  mounted_ = true;
}

FatFuseVolume::~FatFuseVolume() {
  // The second try is the lazy form, which detaches the mount even while something still uses it.
  if (mounted_ && !tryRun({"fusermount", "-u", root_}) && !tryRun({"fusermount", "-u", "-z", root_})) {
    std::fprintf(stderr, "volume: cannot unmount %s\n", root_.c_str());
  }
}

}  // namespace velotrim::testing
