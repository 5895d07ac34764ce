// A private X server for a process that has no display: Xvfb on the first free display number
// (it picks the number itself with -displayfd), no TCP listener, ended when this object goes away
// or when the process that started it dies.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace cef_internal {

class PrivateDisplay {
 public:
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // Starts Xvfb and waits until it accepts connections (at most `timeout_ms`); nullptr with
  // `error` set when it does not come up.
  static std::unique_ptr<PrivateDisplay> Start(std::string& error, int timeout_ms = 30000);

  // ":N".
  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }

 private:
  PrivateDisplay(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
  pid_t pid_;
  std::string name_;
};

// The display the engine uses: DISPLAY when it is set, else a private one started now and set as
// DISPLAY of this process until ReleaseDisplay. Empty with `error` set when none can be had.
std::string EnsureDisplay(std::string& error);
// Stops the private display EnsureDisplay started (and unsets DISPLAY); nothing otherwise.
void ReleaseDisplay();
// The server EnsureDisplay started and has not stopped yet, else 0.
pid_t PrivateDisplayPid();

}  // namespace cef_internal
