#pragma once
// Script trace lines on standard output, within the runtime's trace budget: a movie that traces
// in a loop costs its own time, not the user's disk. Lines over the budget are counted and the
// count is told when the budget is back and when the run ends. Main thread only.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/sdoactions/TraceRateLimit.h"

class TraceLines {
public:
    // `what` names the lines in the warning that counts those dropped.
    explicit TraceLines(std::FILE* out = stdout, TraceRateLimit::Clock clock = &SteadyMs, const char* what = "trace")
        : m_out(out), m_limit(clock), m_what(what) {}
    ~TraceLines() { Flush(); }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    void Write(const std::string& line);
    // Tells what was dropped and not yet told.
    void Flush();

    static int64_t SteadyMs();

private:
    void TellDropped(int64_t lines, int64_t bytes);
    std::FILE* m_out;
    TraceRateLimit m_limit;
    const char* m_what;
};
