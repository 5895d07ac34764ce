#include "testpeers/spawnprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testpeers/waitfor.h"

extern char** environ;

namespace quenth::testpeers {
namespace {

// What the child sends back through its close-on-exec pipe when it cannot run the program.
struct ChildFailure {
  int step = 0;  // an index of kSteps
  int error = 0;
};

const char* const kSteps[] = {"open its input", "open its output", "open its error output",
                              "enter its folder", "run"};

// Opens `path` onto `fd` in the child; only async-signal-safe calls.
bool OpenOnto(const char* path, int flags, int fd) {
  const int opened = ::open(path, flags, 0600);
  if (opened < 0) return false;
  if (opened != fd) {
    if (::dup2(opened, fd) < 0) return false;
    ::close(opened);
  }
  return true;
}

[[noreturn]] void Fail(int pipe, int step) {
  const ChildFailure failure{step, errno};
  [[maybe_unused]] const auto written = ::write(pipe, &failure, sizeof failure);
  ::_exit(127);
}

// Between fork and exec: nothing that allocates or locks.
[[noreturn]] void RunChild(pid_t parent, int pipe, char* const* argv, char* const* envp, const char* input,
                           const char* output, const char* errors, const char* folder) {
  ::setpgid(0, 0);
  // Tied to the starting thread's life; a parent gone before this line is caught by the check.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) {
    ::sigaction(signal, &defaults, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!OpenOnto(input, O_RDONLY, 0)) Fail(pipe, 0);
  if (!OpenOnto(output, O_WRONLY | O_CREAT | O_APPEND, 1)) Fail(pipe, 1);
  if (!OpenOnto(errors, O_WRONLY | O_CREAT | O_APPEND, 2)) Fail(pipe, 2);
  if (::chdir(folder) != 0) Fail(pipe, 3);
  ::execve(argv[0], argv, envp);
  Fail(pipe, 4);
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                   const std::filesystem::path& input, const std::filesystem::path& output,
                   const std::filesystem::path& errors, std::string* error,
                   const std::vector<std::string>& environment) {
  if (arguments.empty() || ::access(arguments[0].c_str(), X_OK) != 0) {
    *error = "program " + (arguments.empty() ? std::string("(none)") : arguments[0]) +
             " is not installed (see tools/debian-packages.txt)";
    return -1;
  }
  std::vector<std::string> argumentCopies = arguments;
  std::vector<std::string> environmentCopies = environment;
  const std::vector<char*> argv = Pointers(argumentCopies);
  const std::vector<char*> envp = Pointers(environmentCopies);
  const std::string inputPath = input.empty() ? std::string("/dev/null") : input.string();
  const std::string outputPath = output.string();
  const std::string errorsPath = errors.string();
  const std::string folderPath = folder.string();

  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return -1;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    RunChild(parent, pipe[1], argv.data(), environment.empty() ? environ : envp.data(), inputPath.c_str(),
             outputPath.c_str(), errorsPath.c_str(), folderPath.c_str());
  }
  ::close(pipe[1]);
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    ::close(pipe[0]);
    return -1;
  }
  // The pipe closes when the program runs (close-on-exec), or carries why it did not.
  ChildFailure failure;
  ssize_t got;
  while ((got = ::read(pipe[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(pipe[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *error = arguments[0] + ": cannot " + kSteps[failure.step] + ": " + std::strerror(failure.error);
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
