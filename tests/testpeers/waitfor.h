#pragma once
// WaitForEntries: polls `read` (a callable returning a container) every 10 ms until what it
// returns holds at least `count` entries or the time-out passes, and returns the last result.
// For peers that report through files they write (access logs, request logs).

#include <chrono>
#include <cstddef>
#include <thread>

namespace quenth::testpeers {

template <typename Read>
auto WaitForEntries(Read read, std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto entries = read();
    if (entries.size() >= count || std::chrono::steady_clock::now() >= deadline) return entries;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace quenth::testpeers
