#include "benchreport/PeerScript.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace benchreport {

namespace {

std::vector<std::string> words(const std::string& command) {
  std::vector<std::string> out;
  std::istringstream in(command);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

}  // namespace

CPeerScript::CPeerScript(const std::string& text) {
  char name[] = "/tmp/peer-script-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return;
  close(fd);
  std::ofstream out(name, std::ios::binary);
  out << text;
  if (!out.flush()) {
    std::remove(name);
    return;
  }
  path_ = name;
}

CPeerScript::~CPeerScript() {
  if (!path_.empty()) std::remove(path_.c_str());
}

bool peerInstalled(const std::string& command) {
  const std::vector<std::string> argv = words(command);
  return !argv.empty() && access(argv[0].c_str(), X_OK) == 0;
}

bool runPeerScript(const std::string& command, const CPeerScript& script, std::string& output) {
  output.clear();
  std::vector<std::string> arguments = words(command);
  if (arguments.empty() || script.path().empty()) return false;
  arguments.push_back(script.path());
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return false;
  }
  char buffer[4096];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void timePeerScript(benchmark::State& state, const std::string& command, const CPeerScript& script,
                    const std::function<double(const std::string&)>& nanosecondsIn) {
  for (auto _ : state) {
    std::string output;
    const bool ran = runPeerScript(command, script, output);
    const double ns = ran ? nanosecondsIn(output) : 0;
    if (ns <= 0) {
      const std::string why = (ran ? "no figure or a wrong result from " : "failed: ") + command + "\n" + output;
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(ns * 1e-9);
  }
}

}  // namespace benchreport
