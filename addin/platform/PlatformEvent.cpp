#include "platform/PlatformEvent.h"

#include <chrono>

void PlatformEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    m_condition.notify_one();
}

void PlatformEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

bool PlatformEvent::Wait(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto signalled = [this] { return m_signalled; };
    if (timeoutMs < 0) m_condition.wait(lock, signalled);
    else if (!m_condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled)) return true;
    m_signalled = false;
    return false;
}
