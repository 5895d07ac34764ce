#include "core/video/StreamController.h"

void TeleStream::Reset(bool full) {
    resetOnResume = false;
    if (full) rawPausePending = false;
    resumeReportsStart = false;
    transmitStopped = false;
    spareFlag = false;
}

int32_t StreamClock::Now(int32_t t) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_base != -1) return int32_t(uint32_t(m_base) + uint32_t(t) - uint32_t(m_baseAt));
    if (m_origin == -1) m_origin = t;
    if (m_originAt == -1) m_originAt = t;
    return int32_t(uint32_t(t) + uint32_t(m_origin) - uint32_t(m_originAt));
}

void StreamClock::Restart(int32_t value, int32_t connectionNow) {
    if (value == -1) {
        const int32_t current = Now(connectionNow);
        std::lock_guard<std::mutex> hold(m_lock);
        m_origin = current;
        m_originAt = -1;
        m_base = -1;
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_baseAt = connectionNow;
    m_base = value;
}
