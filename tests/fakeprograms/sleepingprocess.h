#pragma once
// SleepingProcess: a copy of sleep(1) at a path a test chooses (inside an application bundle, say),
// started so that the process's executable is that path: a "running application". The process is
// killed and reaped when the object goes, unless the test already saw it end.

#include <sys/types.h>

#include <chrono>
#include <filesystem>

namespace quenth::fakeprograms {

class SleepingProcess {
 public:
  explicit SleepingProcess(const std::filesystem::path& executable);
  ~SleepingProcess();
  SleepingProcess(const SleepingProcess&) = delete;
  SleepingProcess& operator=(const SleepingProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits for the process to end; its wait status, or -1 on time-out.
  int WaitForExit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace quenth::fakeprograms
