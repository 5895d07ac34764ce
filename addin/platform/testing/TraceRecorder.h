#pragma once

#include <mutex>
#include <string>
#include <vector>

// Records the runtime's trace lines while it lives (one at a time).
class TraceRecorder {
public:
    TraceRecorder();
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    std::vector<std::string> lines() const;
    int assertFailures() const;
    bool contains(const std::string& line) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
