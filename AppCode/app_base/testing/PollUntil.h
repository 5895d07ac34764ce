// PollUntil: the one bounded poll of the application's tests, for state that raises no event a
// test could wait on: another process's (a line in the log file it writes, a file it makes), or
// work that other threads post to the in-process engine. It checks `done` every `interval` until
// it holds or `timeout` has passed and returns whether it held; the last check comes at or after
// the deadline, so a slow machine never loses the answer. Code of the test process that can
// signal (a condition variable, a future, a pipe) waits on that instead.
#pragma once

#include <chrono>
#include <thread>

namespace apptesting {

inline constexpr std::chrono::milliseconds kPollInterval{10};

template <typename Done>
bool PollUntil(Done&& done, std::chrono::milliseconds timeout, std::chrono::milliseconds interval = kPollInterval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (done()) return true;
    if (late) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace apptesting
