#pragma once
// What legacy scripts write to the runtime's trace, within a budget a second: so many lines and
// bytes. Lines over the budget are dropped and counted; the count is told when the budget is back
// or when the run ends, so a script that traces in a loop costs its time, not the log.

#include <cstddef>
#include <cstdint>

class TraceRateLimit {
public:
    struct Limits {
        int64_t linesPerSecond;
        int64_t bytesPerSecond;
    };
    // The page log's budget.
    static constexpr Limits kLimits{200, 128 * 1024};
    static constexpr int64_t kWindowMs = 1000;
    using Clock = int64_t (*)();

    explicit TraceRateLimit(Clock clock, Limits limits = kLimits) : m_clock(clock), m_limits(limits) {}
    // Whether a line of the size may be written now. Lines dropped before the budget came back
    // are handed over once, in *droppedLines and *droppedBytes (0 when none), to be told first.
    bool Admit(size_t bytes, int64_t* droppedLines, int64_t* droppedBytes);
    // The lines dropped and not yet told (and forgets them).
    void TakeDropped(int64_t* droppedLines, int64_t* droppedBytes);

private:
    Clock m_clock;
    Limits m_limits;
    bool m_started = false;
    int64_t m_windowStart = 0;
    int64_t m_lines = 0;
    int64_t m_bytes = 0;
    int64_t m_droppedLines = 0;
    int64_t m_droppedBytes = 0;
};
