#pragma once
// PollUntil: the one bounded poll of the test peers, for state that raises no event we could
// wait on: another process's (has it exited, does it listen), or a file it writes. It checks
// `done` every `interval` until it holds or `timeout` has passed, and returns whether it held;
// the last check is made at or after the deadline, so a slow machine never loses the answer.
// Code in the test process that can signal (a condition variable, a future, a pipe) waits on
// that instead.
//
// WaitForEntries: polls `read` (a callable returning a container) until what it returns holds
// at least `count` entries or the time-out passes, and returns the last result. For peers that
// report through files they write (access logs, request logs).

#include <chrono>
#include <cstddef>
#include <thread>

namespace quenth::testpeers {

inline constexpr std::chrono::milliseconds kPollInterval{10};

template <typename Done>
bool PollUntil(Done done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = kPollInterval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (done()) return true;
    if (late) return false;
    std::this_thread::sleep_for(interval);
  }
}

template <typename Read>
auto WaitForEntries(Read read, std::size_t count, std::chrono::milliseconds timeout) {
  auto entries = read();
  PollUntil(
      [&] {
        entries = read();
        return entries.size() >= count;
      },
      timeout);
  return entries;
}

}  // namespace quenth::testpeers
