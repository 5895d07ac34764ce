#include "fakeprograms/sleepingprocess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>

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
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace quenth::fakeprograms
