#include "testpeers/spawnprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testpeers/waitfor.h"

extern char** environ;

namespace quenth::testpeers {
namespace {

class SpawnSettings {
 public:
  SpawnSettings() {
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSettings() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                   const std::filesystem::path& input, const std::filesystem::path& output,
                   const std::filesystem::path& errors, std::string* error) {
  if (arguments.empty() || ::access(arguments[0].c_str(), X_OK) != 0) {
    *error = "program " + (arguments.empty() ? std::string("(none)") : arguments[0]) +
             " is not installed (see tools/debian-packages.txt)";
    return -1;
  }
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string inputPath = input.empty() ? std::string("/dev/null") : input.string();
  const std::string outputPath = output.string();
  const std::string errorsPath = errors.string();
  const std::string folderPath = folder.string();

  SpawnSettings spawn;
  sigset_t signals;
  sigemptyset(&signals);
  ::posix_spawnattr_setsigmask(&spawn.attributes, &signals);
  for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) {
    sigaddset(&signals, signal);
  }
  ::posix_spawnattr_setsigdefault(&spawn.attributes, &signals);
  // Its own process group, so that stopping it also ends any process it forked.
  ::posix_spawnattr_setpgroup(&spawn.attributes, 0);
  ::posix_spawnattr_setflags(
      &spawn.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawn_file_actions_addopen(&spawn.actions, 0, inputPath.c_str(), O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&spawn.actions, 1, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  ::posix_spawn_file_actions_addopen(&spawn.actions, 2, errorsPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  ::posix_spawn_file_actions_addchdir_np(&spawn.actions, folderPath.c_str());

  pid_t pid = -1;
  const int result =
      ::posix_spawn(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), environ);
  if (result != 0) {
    *error = "posix_spawn " + arguments[0] + ": " + std::strerror(result);
    return -1;
  }
  return pid;
}

bool HasExited(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == ECHILD;
  }
  return info.si_pid == pid;
}

bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  return PollUntil([pid] { return HasExited(pid); }, timeout);
}

int ReapProcessGroup(pid_t pid) {
  // The leader is a zombie now, so the group id still names our group only.
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace quenth::testpeers
