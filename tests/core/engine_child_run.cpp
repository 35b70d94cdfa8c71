/*
 * Starts the engine in a child process, collects its output and exit status, and reads the log of
 * its calls. Spawning and waiting are separate steps, so a test can act while the child runs;
 * runChild joins them. The parsed calls then let a test find the number of the call at which to
 * inject a fault.
 */
#include "engine_child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace velotrim::testing {

Spawned spawnChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::vector<int>& inherit) {
  std::vector<std::string> argStrings{VELOTRIM_ENGINE_CHILD};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry; ++entry) {
    // Drops inherited fault settings, so the child sees just those passed in env.
    if (std::strncmp(*entry, "VELOTRIM_FAULT_", 15) != 0) envStrings.emplace_back(*entry);
  }
  for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
  // These pointers refer into the string vectors, which must not change from here until execve.
  std::vector<char*> argv, envp;
  for (std::string& s : argStrings) argv.push_back(s.data());
  for (std::string& s : envStrings) envp.push_back(s.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  int pipeFds[2];
  // Both pipe ends close on exec, but the copy that dup2 makes on standard output stays open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    for (int fd : inherit) ::fcntl(fd, F_SETFD, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The caller now owns the process and the descriptor; waitChild reaps the one and closes the
  // other.
  return {pid, pipeFds[0]};
}

ChildResult waitChild(const Spawned& child) {
  // Reads to the end before waiting, since a child blocked on a full pipe would never exit.
  std::string output;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(child.out, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  ::close(child.out);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildResult result;
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(output);
  std::string line;
  // A child killed before printing leaves calls at 0 and the outcome empty.
  if (std::getline(lines, line) && line.rfind("calls=", 0) == 0) result.calls = std::stol(line.substr(6));
  std::getline(lines, result.outcome);
  return result;
}

ChildResult runChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  return waitChild(spawnChild(args, env));
}

std::vector<Call> readCalls(const std::string& logPath) {
  std::vector<Call> calls;
  std::ifstream log(logPath);
  std::string line;
  while (std::getline(log, line)) {
    Call call;
    std::istringstream fields(line);
    std::getline(fields, call.kind, '\t');
    std::getline(fields, call.first, '\t');
    std::getline(fields, call.second, '\t');
    calls.push_back(call);
  }
  return calls;
}

bool isFileMove(const Call& call) { return call.kind == "renameat2" && call.first.rfind(".journal-", 0) != 0; }

size_t syncAfterFileMove(const std::vector<Call>& calls, size_t n) {
  size_t moves = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    // Index i is call i + 1, so the sync right after it is i + 2: a move at index 4 gives 6. If
    // the move was the last call, the result is 0.
    if (isFileMove(calls[i]) && ++moves == n) return i + 2 <= calls.size() ? i + 2 : 0;
  }
  return 0;
}

}  // namespace velotrim::testing
