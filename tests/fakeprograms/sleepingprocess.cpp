#include "fakeprograms/sleepingprocess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace quenth::fakeprograms {

namespace {
constexpr const char* kSleep = "/bin/sleep";
constexpr const char* kLongEnough = "600";
}  // namespace

SleepingProcess::SleepingProcess(const std::filesystem::path& executable) {
  std::filesystem::create_directories(executable.parent_path());
  std::filesystem::copy_file(kSleep, executable, std::filesystem::copy_options::overwrite_existing);
  std::string path = executable.string();
  std::string seconds = kLongEnough;
  char* argv[] = {path.data(), seconds.data(), nullptr};
  if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot start " + path);
  }
}

SleepingProcess::~SleepingProcess() {
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

int SleepingProcess::WaitForExit(std::chrono::milliseconds timeout) {
  // The process's pidfd becomes readable when it ends: a wait on that event, not a poll.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd < 0) return -1;
  pollfd ended{pidfd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int ready = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ready = ::poll(&ended, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (ready >= 0 || errno != EINTR) break;
  }
  ::close(pidfd);
  int status = 0;
  if (ready <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
  reaped_ = true;
  return status;
}

}  // namespace quenth::fakeprograms
