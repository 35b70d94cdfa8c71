#include "fault_inject.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct State {
  bool armed = false;
  bool fakeSync = false;
  long count = 0;
  long faultAt = 0;
  enum class Action { none, crash, pause, fail } action = Action::none;
  int error = 0;
  int logFd = -1;
  int pauseOut = -1;
  int pauseIn = -1;
  // Calls on a path (or descriptor) whose last component is `name` fail with `error`, per kind.
  struct NamedFault {
    std::string name;
    int error = 0;
  };
  NamedFault lstat, open, statx, read, linkat;
} state;

template <typename F>
F next(const char* name) {
  // RTLD_NEXT finds the definition after this one in the search order; calling the function by its
  // plain name would come back into the wrapper.
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

ssize_t realWrite(int fd, const void* data, size_t size) {
  static auto function = next<ssize_t (*)(int, const void*, size_t)>("write");
  return function(fd, data, size);
}

long envNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

std::string lastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void parseNamedFault(const char* variable, State::NamedFault& fault) {
  fault = {};
  const char* text = std::getenv(variable);
  const char* colon = text ? std::strrchr(text, ':') : nullptr;
  if (!colon) return;
  fault.name.assign(text, colon);
  fault.error = static_cast<int>(std::strtol(colon + 1, nullptr, 10));
}

std::string fdPath(int fd);

// Whether open and openat take a third argument, as the C library reads it.
bool needsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// Whether a call on `path` is to fail by its kind's named fault; sets errno then.
bool namedFault(const State::NamedFault& fault, const std::string& path) {
  if (!state.armed || fault.name.empty() || lastComponent(path) != fault.name) return false;
  errno = fault.error;
  return true;
}

// readlink adds no terminating zero, so the string is built from the returned length.
std::string fdPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t length = ::readlink(link, target, sizeof target - 1);
  return length < 0 ? std::string("?") : std::string(target, static_cast<size_t>(length));
}

// What to do with the call that was just counted.
enum class Verdict { proceed, fail, crashAfter, pauseAfter };

Verdict count(const char* kind, const std::string& first, const std::string& second) {
  if (!state.armed) return Verdict::proceed;
  ++state.count;
  if (state.logFd >= 0) {
    std::string line = std::string(kind) + "\t" + first + "\t" + second + "\n";
    // Written before the verdict and without a buffer, so the log also holds the call that fails
    // or the one after which the process is killed.
    realWrite(state.logFd, line.data(), line.size());
  }
  if (state.count != state.faultAt) return Verdict::proceed;
  switch (state.action) {
    case State::Action::fail: return Verdict::fail;
    case State::Action::crash: return Verdict::crashAfter;
    case State::Action::pause: return Verdict::pauseAfter;
    case State::Action::none: break;
  }
  return Verdict::proceed;
}

// A failing call never reaches the real function, while crash and pause act once it has taken
// effect.
template <typename Call>
auto run(Verdict verdict, Call&& call) -> decltype(call()) {
  if (verdict == Verdict::fail) {
    errno = state.error;
    return -1;
  }
  auto result = call();
  int saved = errno;
  if (verdict == Verdict::crashAfter) ::kill(::getpid(), SIGKILL);
  if (verdict == Verdict::pauseAfter) {
    char byte = 'p';
    realWrite(state.pauseOut, &byte, 1);
    // Blocks until the other side sends a byte or closes its end; the pause's own traffic uses the
    // real functions and so is not counted.
    static auto realRead = next<ssize_t (*)(int, void*, size_t)>("read");
    realRead(state.pauseIn, &byte, 1);
  }
  // The pause may have changed errno, and the caller must see the one its own call left.
  errno = saved;
  return result;
}

}  // namespace

extern "C" {

void velotrim_fault_arm() {
  state.count = 0;
  state.faultAt = envNumber("VELOTRIM_FAULT_AT", 0);
  state.fakeSync = envNumber("VELOTRIM_FAULT_FAKE_SYNC", 0) != 0;
  state.pauseOut = static_cast<int>(envNumber("VELOTRIM_FAULT_PAUSE_OUT", -1));
  state.pauseIn = static_cast<int>(envNumber("VELOTRIM_FAULT_PAUSE_IN", -1));
  const char* action = std::getenv("VELOTRIM_FAULT_ACTION");
  state.action = State::Action::none;
  if (action && std::strcmp(action, "crash") == 0) {
    state.action = State::Action::crash;
  } else if (action && std::strcmp(action, "pause") == 0) {
    state.action = State::Action::pause;
  } else if (action && *action) {
    state.action = State::Action::fail;
    state.error = static_cast<int>(std::strtol(action, nullptr, 10));
  }
  parseNamedFault("VELOTRIM_FAULT_LSTAT", state.lstat);
  parseNamedFault("VELOTRIM_FAULT_OPEN", state.open);
  parseNamedFault("VELOTRIM_FAULT_STATX", state.statx);
  parseNamedFault("VELOTRIM_FAULT_READ", state.read);
  parseNamedFault("VELOTRIM_FAULT_LINKAT", state.linkat);
  const char* log = std::getenv("VELOTRIM_FAULT_LOG");
  state.logFd = log && *log ? ::open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  state.armed = true;
}

long velotrim_fault_disarm() {
  state.armed = false;
  if (state.logFd >= 0) ::close(state.logFd);
  // Keeps a second disarm from closing a descriptor that has since been reused.
  state.logFd = -1;
  return state.count;
}

// Works without arming, but arming sets the flag afresh from the environment, so call this
// afterwards.
void velotrim_fault_fake_sync(int on) { state.fakeSync = on != 0; }

ssize_t write(int fd, const void* data, size_t size) {
  if (!state.armed || fd == state.logFd) return realWrite(fd, data, size);
  Verdict verdict = count("write", fdPath(fd), "");
  return run(verdict, [&] { return realWrite(fd, data, size); });
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  Verdict verdict = Verdict::proceed;
  if (state.armed) {
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    verdict = count("fsync", fdPath(fd), folder ? "dir" : "file");
  }
  // The flag is read inside the call, so a faked sync is still counted while armed and can still
  // be the one that fails or crashes.
  return run(verdict, [&] { return state.fakeSync ? 0 : real(fd); });
}

int rename(const char* from, const char* to) noexcept {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  Verdict verdict = count("rename", from, to);
  return run(verdict, [&] { return real(from, to); });
}

int renameat(int fromFd, const char* from, int toFd, const char* to) noexcept {
  static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  // The paths are logged as given, not resolved against the folder descriptors.
  Verdict verdict = count("renameat", from, to);
  return run(verdict, [&] { return real(fromFd, from, toFd, to); });
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned int flags) noexcept {
  static auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  Verdict verdict = count("renameat2", from, to);
  return run(verdict, [&] { return real(fromFd, from, toFd, to, flags); });
}

int lstat(const char* path, struct stat* status) noexcept {
  static auto real = next<int (*)(const char*, struct stat*)>("lstat");
  if (namedFault(state.lstat, path)) return -1;
  return real(path, status);
}

int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = needsMode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (namedFault(state.open, path)) return -1;
  return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = needsMode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (namedFault(state.open, path)) return -1;
  return real(dirfd, path, flags, mode);
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* status) noexcept {
  static auto real = next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
  if (!state.statx.name.empty() && namedFault(state.statx, *path ? std::string(path) : fdPath(dirfd))) return -1;
  return real(dirfd, path, flags, mask, status);
}

ssize_t read(int fd, void* data, size_t size) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (!state.read.name.empty() && namedFault(state.read, fdPath(fd))) return -1;
  return real(fd, data, size);
}

int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) noexcept {
  static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (namedFault(state.linkat, to)) return -1;
  return real(fromFd, from, toFd, to, flags);
}

int unlink(const char* path) noexcept {
  static auto real = next<int (*)(const char*)>("unlink");
  Verdict verdict = count("unlink", path, "");
  return run(verdict, [&] { return real(path); });
}

int unlinkat(int fd, const char* path, int flags) noexcept {
  static auto real = next<int (*)(int, const char*, int)>("unlinkat");
  Verdict verdict = count("unlinkat", path, "");
  return run(verdict, [&] { return real(fd, path, flags); });
}

}  // extern "C"
