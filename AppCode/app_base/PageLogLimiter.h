// What pages write to the log (their console and "addToLog") within a budget per page: so many
// lines and bytes a second. Lines over the budget are dropped and counted; when the budget lifts,
// a line with the count comes first. Lines longer than a renderer may queue are cut.
#pragma once

#include "app_base/Logger.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string_view>

class CPageLogLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  struct TLimits {
    size_t linesPerSecond;
    size_t bytesPerSecond;
  };
  static constexpr TLimits kPageLimits{200, 128 * 1024};

  explicit CPageLogLimiter(TLimits limits = kPageLimits) : m_limits(limits) {}

  // The one the browser client writes pages' lines through.
  static CPageLogLimiter& shared();

  // Writes the line of page `pageId` when its budget allows; false when it was dropped.
  bool log(int pageId, TLogLevel level, std::string_view text, Clock::time_point now = Clock::now());

  // Pages without a line for this long are forgotten (their count written first).
  static constexpr std::chrono::seconds kIdlePage{60};

 private:
  struct TPage {
    Clock::time_point windowStart;
    size_t lines = 0;
    size_t bytes = 0;
    size_t droppedLines = 0;
    size_t droppedBytes = 0;
  };
  static void logDropped(size_t lines, size_t bytes);
  // Forgets idle pages; returns the drops of those that had some. Under m_mutex.
  std::pair<size_t, size_t> forgetIdlePages(Clock::time_point now);

  TLimits m_limits;
  std::mutex m_mutex;
  std::map<int, TPage> m_pages;  // guarded by m_mutex
};
