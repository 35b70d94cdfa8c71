#include "volume.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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


// Runs argv[0] like runTool, but in a process group of its own and without waiting: a server.
pid_t spawnTool(const std::vector<std::string>& argv, const std::string& logPath) {
  const std::string program = findTool(argv.at(0));
  if (program.empty()) throw std::runtime_error("missing tool: " + argv.at(0));
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || err < 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(err, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execv(program.c_str(), args.data());
    ::_exit(127);
  }
  ::setpgid(child, child);
  return child;
}

// Whether this kernel has the file system, loading its module when it can.
bool kernelHas(const std::string& type) {
  auto listed = [&] {
    std::ifstream list("/proc/filesystems");
    std::string line;
    while (std::getline(list, line)) {
      if (line.substr(line.find_last_of("\t ") + 1) == type) return true;
    }
    return false;
  };
  if (listed()) return true;
  if (!findTool("modprobe").empty()) {
    const std::string log = "/dev/null";
    runTool({"modprobe", "-q", type}, log, log);
  }
  return listed();
}

// The common checks of a volume on a loop image: root, loop devices, the kernel's file system
// and the tools.
std::string imageUnavailable(const std::string& type, std::initializer_list<const char*> tools) {
  if (::geteuid() != 0) return "not root: loop devices and mounts need root";
  if (::access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices (/dev/loop-control)";
  if (!kernelHas(type)) return "this kernel has no " + type;
  return missingTools(tools);
}

// A port on the loopback interface that nothing listens on now.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port on the loopback interface");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Waits until a server accepts connections on the loopback port; false after `seconds`.
bool listening(int port, int seconds) {
  for (int tries = 0; tries < seconds * 10; ++tries) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    if (connected) return true;
    ::usleep(100 * 1000);
  }
  return false;
}

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of("\n") + 1);
  return text;
}

}  // namespace

bool skipsFail() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

void dropCaches() {
  ::sync();
  std::ofstream control("/proc/sys/vm/drop_caches");
  control << "3\n";
  control.close();
  if (!control) throw std::runtime_error("cannot write /proc/sys/vm/drop_caches");
}

Volume::Volume(const TempDir& dir, std::string_view name)
    : dir_(dir.path()),
      name_(name),
      image_(dir.path(std::string(name) + ".img")),
      root_(dir.path(name)),
      log_(dir.path(std::string(name) + ".log")) {
  std::filesystem::create_directory(root_);
}

// Meaningful only while mounted; before that, the folder reports the device of the file system
// around it.
dev_t Volume::device() const {
  struct stat st {};
  if (::stat(root_.c_str(), &st) != 0) throw std::runtime_error("cannot examine the volume at " + root_);
  return st.st_dev;
}

std::string Volume::makeFolder(std::string_view relative) const {
  std::filesystem::create_directories(path(relative));
  return path(relative);
}

void Volume::attachAgain() { throw std::runtime_error("this volume cannot be attached again"); }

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

pid_t Volume::start(const std::vector<std::string>& argv) const { return spawnTool(argv, log_); }

void Volume::stop(pid_t& server) noexcept {
  if (server <= 0) return;
  ::kill(-server, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int tries = 0; tries < 50 && !ended; ++tries) {
    const pid_t got = ::waitpid(server, &status, WNOHANG);
    ended = got == server || (got < 0 && errno != EINTR);
    if (!ended) ::usleep(100 * 1000);
  }
  // What is left of the group (the server's helpers) goes, and so does a server that ignored
  // the request.
  ::kill(-server, SIGKILL);
  if (!ended) ::waitpid(server, &status, 0);
  server = -1;
}

bool Volume::unmount(const std::string& mountPoint) const noexcept {
  if (tryRun({"umount", mountPoint}) || tryRun({"umount", "-l", mountPoint})) return true;
  std::fprintf(stderr, "volume: cannot unmount %s\n", mountPoint.c_str());
  return false;
}

ImageVolume::ImageVolume(const TempDir& dir, std::string_view name, size_t kib, std::vector<std::string> mkfs,
                         std::string type, std::string options)
    : Volume(dir, name), type_(std::move(type)), options_(std::move(options)) {
  try {
    {
      const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(kib) * 1024) == 0;
      if (fd >= 0) ::close(fd);
      if (!sized) throw std::runtime_error("cannot make the image " + image_);
    }
    mkfs.push_back(image_);
    run(mkfs);
    const std::string loop = trimmed(run({"losetup", "--find", "--show", image_}));
    loops_.push_back(loop);
    mount(loop);
  } catch (...) {
    cleanUp();
    throw;
  }
}

ImageVolume::~ImageVolume() { cleanUp(); }

void ImageVolume::mount(const std::string& loop) {
  std::vector<std::string> argv{"mount", "-t", type_};
  if (!options_.empty()) argv.insert(argv.end(), {"-o", options_});
  argv.insert(argv.end(), {loop, root_});
  run(argv);
  mounted_ = true;
}

void ImageVolume::cleanUp() noexcept {
  if (mounted_) unmount(root_);
  mounted_ = false;
  for (const std::string& loop : loops_) {
    if (!tryRun({"losetup", "-d", loop})) std::fprintf(stderr, "volume: cannot detach %s\n", loop.c_str());
  }
  loops_.clear();
}

void ImageVolume::attachAgain() {
  const dev_t before = device();
  run({"umount", root_});
  mounted_ = false;
  const std::string second = trimmed(run({"losetup", "--find", "--show", image_}));
  loops_.push_back(second);
  run({"losetup", "-d", loops_.front()});
  loops_.erase(loops_.begin());
  mount(second);
  if (device() == before) throw std::runtime_error("the volume came back under the same device number");
}

std::string Ext4Volume::unavailable() { return imageUnavailable("ext4", {"mkfs.ext4", "losetup", "mount", "umount"}); }

namespace {
std::vector<std::string> mkfsExt4(int blockSize, std::string_view features) {
  std::vector<std::string> mkfs{"mkfs.ext4", "-q", "-F", "-m", "0", "-b", std::to_string(blockSize), "-I", "256"};
  if (!features.empty()) mkfs.insert(mkfs.end(), {"-O", std::string(features)});
  return mkfs;
}
}  // namespace

Ext4Volume::Ext4Volume(const TempDir& dir, std::string_view name, size_t kib, int blockSize,
                       std::string_view features)
    : ImageVolume(dir, name, kib, mkfsExt4(blockSize, features), "ext4") {}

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

std::string CasefoldExt4Volume::unavailable() {
  std::string why = Ext4Volume::unavailable();
  if (why.empty() && ::access("/sys/fs/ext4/features/casefold", F_OK) != 0) why = "this kernel's ext4 has no casefold";
  if (why.empty()) why = missingTools({"chattr"});
  return why;
}

CasefoldExt4Volume::CasefoldExt4Volume(const TempDir& dir, std::string_view name)
    : Ext4Volume(dir, name, 16384, 1024, "casefold") {}

std::string CasefoldExt4Volume::makeFolder(std::string_view relative) const {
  const std::string folder = Volume::makeFolder(relative);
  run({"chattr", "+F", folder});
  return folder;
}

std::string VfatVolume::unavailable() {
  return imageUnavailable("vfat", {"mkfs.vfat", "losetup", "mount", "umount"});
}

// FAT32 needs at least 65,525 clusters: one sector each on 64 MiB.
VfatVolume::VfatVolume(const TempDir& dir, std::string_view name)
    : ImageVolume(dir, name, 65536, {"mkfs.vfat", "-F", "32", "-s", "1"}, "vfat") {}

std::string ExfatVolume::unavailable() {
  return imageUnavailable("exfat", {"mkfs.exfat", "losetup", "mount", "umount"});
}

ExfatVolume::ExfatVolume(const TempDir& dir, std::string_view name)
    : ImageVolume(dir, name, 16384, {"mkfs.exfat"}, "exfat") {}

std::string BtrfsVolume::unavailable() {
  return imageUnavailable("btrfs", {"mkfs.btrfs", "btrfs", "losetup", "mount", "umount"});
}

BtrfsVolume::BtrfsVolume(const TempDir& dir, std::string_view name)
    : ImageVolume(dir, name, 131072, {"mkfs.btrfs", "-q"}, "btrfs") {}

std::string BtrfsVolume::subvolume(std::string_view relative) const {
  run({"btrfs", "-q", "subvolume", "create", path(relative)});
  return path(relative);
}

std::string BtrfsVolume::snapshot(std::string_view from, std::string_view to) const {
  run({"btrfs", "-q", "subvolume", "snapshot", path(from), path(to)});
  return path(to);
}

std::string CifsVolume::unavailable() {
  std::string why = Ext4Volume::unavailable();
  if (why.empty() && !kernelHas("cifs")) why = "this kernel has no cifs";
  if (why.empty()) why = missingTools({"smbd", "mount.cifs"});
  return why;
}

CifsVolume::CifsVolume(const TempDir& dir, std::string_view name) : Volume(dir, name) {
  try {
    store_ = std::make_unique<Ext4Volume>(dir, std::string(name) + "-store", 16384);
    const std::string state = dir_ + "/" + name_ + "-samba";
    std::filesystem::create_directories(state + "/private");
    port_ = freePort();
    // A guest share of its own: any user is the guest, and the guest writes as root, so the
    // files keep the rights a local disk gives them.
    writeFile(state + "/smb.conf",
              "[global]\n"
              "  smb ports = " + std::to_string(port_) + "\n"
              "  interfaces = lo\n  bind interfaces only = yes\n"
              "  disable netbios = yes\n  server role = standalone server\n"
              "  map to guest = Bad User\n  guest account = root\n"
              "  load printers = no\n  printcap name = /dev/null\n  disable spoolss = yes\n"
              "  pid directory = " + state + "\n  lock directory = " + state + "\n"
              "  state directory = " + state + "\n  cache directory = " + state + "\n"
              "  private dir = " + state + "/private\n  ncalrpc dir = " + state + "/ncalrpc\n"
              "  log file = " + log_ + ".smbd\n"
              "[share]\n"
              "  path = " + store_->root() + "\n"
              "  read only = no\n  guest ok = yes\n  force user = root\n");
    server_ = start({"smbd", "--foreground", "--no-process-group", "-s", state + "/smb.conf"});
    if (!listening(port_, 20)) throw std::runtime_error("smbd does not listen: " + readFile(log_));
    mount();
  } catch (...) {
    cleanUp();
    throw;
  }
}

CifsVolume::~CifsVolume() { cleanUp(); }

void CifsVolume::mount() {
  run({"mount", "-t", "cifs", "//127.0.0.1/share", root_, "-o",
       "guest,serverino,port=" + std::to_string(port_) + ",uid=0,gid=0"});
  mounted_ = true;
}

void CifsVolume::cleanUp() noexcept {
  if (mounted_) unmount(root_);
  mounted_ = false;
  stop(server_);
  store_.reset();
}

void CifsVolume::attachAgain() {
  const dev_t before = device();
  run({"umount", root_});
  mounted_ = false;
  const std::string holder = dir_ + "/" + name_ + "-holder";
  std::filesystem::create_directories(holder);
  run({"mount", "-t", "tmpfs", "holder", holder});
  mount();
  run({"umount", holder});
  if (device() == before) throw std::runtime_error("the share came back under the same device number");
}

std::string NfsVolume::unavailable() {
  if (::geteuid() != 0) return "not root: an NFS server and mounts need root";
  if (!kernelHas("nfs")) return "this kernel has no nfs";
  if (!kernelHas("nfsd")) return "this kernel has no nfsd";
  return missingTools({"rpcbind", "rpc.mountd", "rpc.nfsd", "exportfs", "mount.nfs"});
}

NfsVolume::NfsVolume(const TempDir& dir, std::string_view name) : Volume(dir, name) {
  try {
    exported_ = dir_ + "/" + name_ + "-export";
    std::filesystem::create_directories(exported_);
    if (::access("/proc/fs/nfsd/threads", F_OK) != 0) run({"mount", "-t", "nfsd", "nfsd", "/proc/fs/nfsd"});
    rpcbind_ = start({"rpcbind", "-f", "-w"});
    if (!listening(111, 20)) throw std::runtime_error("rpcbind does not listen: " + readFile(log_));
    // An fsid of its own: the temporary folder may lie on tmpfs, which has no device to name it.
    const std::string fsid = std::to_string(::getpid() % 100000 + 1);
    run({"exportfs", "-o", "rw,no_root_squash,insecure,no_subtree_check,sync,fsid=" + fsid, "127.0.0.1:" + exported_});
    exportedDone_ = true;
    mountd_ = start({"rpc.mountd", "-F", "-N", "4"});
    run({"rpc.nfsd", "-N", "4", "2"});
    nfsd_ = true;
    if (!listening(2049, 20)) throw std::runtime_error("nfsd does not listen: " + readFile(log_));
    for (int tries = 0; !mounted_; ++tries) {
      // mountd registers with rpcbind a moment after it started.
      if (tryRun({"mount", "-t", "nfs", "-o", "vers=3,nolock,proto=tcp", "127.0.0.1:" + exported_, root_})) {
        mounted_ = true;
      } else if (tries == 50) {
        throw std::runtime_error("cannot mount the NFS export: " + readFile(log_));
      } else {
        ::usleep(100 * 1000);
      }
    }
  } catch (...) {
    cleanUp();
    throw;
  }
}

NfsVolume::~NfsVolume() { cleanUp(); }

void NfsVolume::cleanUp() noexcept {
  if (mounted_) unmount(root_);
  mounted_ = false;
  if (nfsd_) tryRun({"rpc.nfsd", "0"});
  nfsd_ = false;
  if (exportedDone_) tryRun({"exportfs", "-u", "127.0.0.1:" + exported_});
  exportedDone_ = false;
  stop(mountd_);
  stop(rpcbind_);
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
