// A private PulseAudio daemon for integration tests: its own folder for home, runtime and
// configuration, a native socket there, and the modules the test names. The constructor points
// HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, PULSE_SERVER and PULSE_COOKIE of the test process into
// that folder (so it must run before the test starts threads), which the daemon and the tools it
// runs inherit; no system or user instance is touched. Used from the test's thread.
#pragma once

#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

#include <sys/types.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

class CPulseDaemon {
 public:
  // `modules`: "-L" lines such as "module-null-sink sink_name=speakers".
  explicit CPulseDaemon(std::vector<std::string> modules);
  ~CPulseDaemon();
  CPulseDaemon(const CPulseDaemon&) = delete;
  CPulseDaemon& operator=(const CPulseDaemon&) = delete;

  // Starts the daemon and waits for its socket; false with the daemon's output in `error`.
  bool start(std::string* error);
  void stop();

  std::string server() const;
  const std::filesystem::path& directory() const { return folder_.Path(); }

  // pactl against this daemon.
  quenth::testpeers::ProgramResult pactl(const std::vector<std::string>& arguments);
  // Starts a tool of the daemon's package (pacat, parec) from `input` (or /dev/null) into
  // `output`; -1 on failure. endTool() stops and reaps it.
  pid_t startTool(const std::vector<std::string>& arguments, const std::filesystem::path& input,
                  const std::filesystem::path& output);
  void endTool(pid_t pid);

  static constexpr std::chrono::seconds kStartTimeout{20};

 private:
  quenth::testpeers::TempDirectory folder_;
  std::vector<std::string> modules_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

// Polls `done` every 5 ms until it holds or `timeout` passes; its last answer.
template <typename Done>
bool pollUntil(Done done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
