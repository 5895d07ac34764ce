#include "products/player/QuenthAddIn/TraceLines.h"

#include <chrono>

int64_t TraceLines::SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TraceLines::Write(const std::string& line) {
    int64_t droppedLines = 0;
    int64_t droppedBytes = 0;
    const bool admitted = m_limit.Admit(line.size(), &droppedLines, &droppedBytes);
    TellDropped(droppedLines, droppedBytes);
    if (!admitted) return;
    std::fwrite(line.data(), 1, line.size(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void TraceLines::Flush() {
    int64_t droppedLines = 0;
    int64_t droppedBytes = 0;
    m_limit.TakeDropped(&droppedLines, &droppedBytes);
    TellDropped(droppedLines, droppedBytes);
}

void TraceLines::TellDropped(int64_t lines, int64_t bytes) {
    if (lines <= 0) return;
    std::fprintf(m_out, "Warning: %s over its limit: %lld lines (%lld bytes) dropped\n", m_what,
                 static_cast<long long>(lines), static_cast<long long>(bytes));
    std::fflush(m_out);
}
