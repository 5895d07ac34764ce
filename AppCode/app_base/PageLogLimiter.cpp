#include "app_base/PageLogLimiter.h"

#include <fmt/format.h>

#include <string>

namespace {
constexpr std::chrono::seconds kWindow{1};
}  // namespace

CPageLogLimiter& CPageLogLimiter::shared() {
  static CPageLogLimiter limiter;
  return limiter;
}

void CPageLogLimiter::logDropped(size_t lines, size_t bytes) {
  if (lines == 0) return;
  CLogger::logString(kLogWarning, fmt::format("Page log over its limit: {} lines ({} bytes) dropped", lines, bytes));
}

std::pair<size_t, size_t> CPageLogLimiter::forgetIdlePages(Clock::time_point now) {
  std::pair<size_t, size_t> dropped{0, 0};
  for (auto it = m_pages.begin(); it != m_pages.end();) {
    if (now - it->second.windowStart < kIdlePage) {
      ++it;
      continue;
    }
    dropped.first += it->second.droppedLines;
    dropped.second += it->second.droppedBytes;
    it = m_pages.erase(it);
  }
  return dropped;
}

bool CPageLogLimiter::log(int pageId, TLogLevel level, std::string_view text, Clock::time_point now) {
  std::string line;
  if (text.size() > CLogger::kMaxQueuedText) {
    line = fmt::format("{} ({} bytes cut)", text.substr(0, CLogger::kMaxQueuedText), text.size() - CLogger::kMaxQueuedText);
    text = line;
  }
  std::pair<size_t, size_t> dropped{0, 0};
  std::pair<size_t, size_t> idleDropped{0, 0};
  {
    std::lock_guard lock(m_mutex);
    auto [it, added] = m_pages.try_emplace(pageId);
    TPage& page = it->second;
    if (added || now - page.windowStart >= kWindow) {
      // A new second: the budget is back, and what the last one dropped is told now.
      dropped = {page.droppedLines, page.droppedBytes};
      page = TPage{now};
      idleDropped = forgetIdlePages(now);
    }
    if (page.lines + 1 > m_limits.linesPerSecond || page.bytes + text.size() > m_limits.bytesPerSecond) {
      ++page.droppedLines;
      page.droppedBytes += text.size();
      return false;
    }
    ++page.lines;
    page.bytes += text.size();
  }
  logDropped(idleDropped.first, idleDropped.second);
  logDropped(dropped.first, dropped.second);
  CLogger::logString(level, text);
  return true;
}
