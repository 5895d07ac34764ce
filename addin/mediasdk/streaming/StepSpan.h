#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "mediasdk/streaming/StreamerListener.h"

namespace mediasdk {

// One traced step: opens a span on the tracer (when there is one) and closes it with the
// elapsed nanoseconds when it goes out of scope.
class StepSpan {
public:
    StepSpan(TraceSink* tracer, const char* name, const std::string& detail) : m_tracer(tracer) {
        if (m_tracer == nullptr) return;
        m_start = now();
        m_span = m_tracer->beginSpan(name, detail, m_start);
    }
    ~StepSpan() {
        if (m_tracer != nullptr) m_tracer->endSpan(m_span, now() - m_start);
    }
    StepSpan(const StepSpan&) = delete;
    StepSpan& operator=(const StepSpan&) = delete;

private:
    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    TraceSink* m_tracer;
    void* m_span = nullptr;
    int64_t m_start = 0;
};

}  // namespace mediasdk
