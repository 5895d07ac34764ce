#include "platform/testing/TraceRecorder.h"

#include <algorithm>

#include "platform/PlayerTrace.h"

TraceRecorder::TraceRecorder() {
    SetPlayerTraceObserver([this](const char* line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(line);
    });
}

TraceRecorder::~TraceRecorder() { SetPlayerTraceObserver(nullptr); }

std::vector<std::string> TraceRecorder::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

int TraceRecorder::assertFailures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                          [](const std::string& l) { return l.rfind("Assert failed: ", 0) == 0; }));
}

bool TraceRecorder::contains(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
}

void TraceRecorder::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}
