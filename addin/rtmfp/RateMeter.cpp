#include "rtmfp/RateMeter.h"

uint32_t RateMeter::elapsed(uint32_t now) const {
    const uint32_t d = now - m_start;
    return d == 0 ? 1 : d;
}

bool RateMeter::roll(uint32_t now) {
    const uint32_t d = elapsed(now);
    const double w = m_window;
    if (d <= m_window) return false;
    if (d > 2 * static_cast<uint64_t>(m_window)) {
        m_lastRate = 0.0;
        m_start = now;
    } else {
        m_lastRate = static_cast<double>(m_bytes) / w * 1000.0 * (2.0 * w - d) / w;
        m_start += m_window;
    }
    m_bytes = 0;
    return true;
}

void RateMeter::add(uint64_t bytes, uint32_t now) {
    roll(now);
    m_bytes += bytes;
}

double RateMeter::rate(uint32_t now) const {
    const uint32_t d = elapsed(now);
    const double w = m_window;
    if (d > 2 * static_cast<uint64_t>(m_window)) return 0.0;
    if (d <= m_window) {
        const double e = d / w;
        return (1.0 - e) * m_lastRate + static_cast<double>(m_bytes) / d * 1000.0 * e;
    }
    return static_cast<double>(m_bytes) / w * 1000.0 * (2.0 * w - d) / w;
}
