#include "core/sdoactions/TraceRateLimit.h"

bool TraceRateLimit::Admit(size_t bytes, int64_t* droppedLines, int64_t* droppedBytes) {
    *droppedLines = 0;
    *droppedBytes = 0;
    const int64_t now = m_clock();
    if (!m_started || now - m_windowStart >= kWindowMs || now < m_windowStart) {
        // A new second: the budget is back, and what the last one dropped is told now.
        m_started = true;
        m_windowStart = now;
        m_lines = 0;
        m_bytes = 0;
        TakeDropped(droppedLines, droppedBytes);
    }
    const auto size = static_cast<int64_t>(bytes);
    if (m_lines + 1 > m_limits.linesPerSecond || m_bytes + size > m_limits.bytesPerSecond) {
        ++m_droppedLines;
        m_droppedBytes += size;
        return false;
    }
    ++m_lines;
    m_bytes += size;
    return true;
}

void TraceRateLimit::TakeDropped(int64_t* droppedLines, int64_t* droppedBytes) {
    *droppedLines = m_droppedLines;
    *droppedBytes = m_droppedBytes;
    m_droppedLines = 0;
    m_droppedBytes = 0;
}
