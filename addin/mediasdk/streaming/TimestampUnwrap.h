#pragma once

#include <cstdint>

namespace mediasdk {

// Transport-stream times (33 bits of a 90 kHz clock, in ns) made continuous across their wrap:
// each time becomes the one of its aliases nearest the last time taken, so that the times after
// a wrap go on from those before it, and a time from before the wrap that arrives after it (sound
// or reordered pictures of the same segment) keeps its place. Audio and video share one instance.
class TimestampUnwrap {
public:
    static constexpr int64_t kWrapNs = (int64_t(1) << 33) * 100000 / 9;
    // How far past the last time the first one after a wrap may land (gaps, sound and pictures
    // apart in the stream).
    static constexpr int64_t kWrapSlackNs = int64_t(600) * 1'000'000'000;

    int64_t take(int64_t time) {
        if (time < 0 || time >= kWrapNs) return time;  // not a transport-stream time
        int64_t unwrapped = time + m_base;
        if (m_last != kNone) {
            // A wrap lands the time just after the last one; a time that is no alias near it
            // (garbled in the stream) is taken as it is, or it would move every later one.
            if (unwrapped < m_last - kWrapNs / 2 && unwrapped + kWrapNs - m_last > kWrapSlackNs) {
                m_last = unwrapped;
                return unwrapped;
            }
            if (unwrapped < m_last - kWrapNs / 2) {
                m_base += kWrapNs;
                unwrapped += kWrapNs;
            } else if (unwrapped > m_last + kWrapNs / 2 && m_base >= kWrapNs) {
                return unwrapped - kWrapNs;
            }
        }
        m_last = unwrapped;
        return unwrapped;
    }
    void reset() {
        m_base = 0;
        m_last = kNone;
    }

private:
    static constexpr int64_t kNone = INT64_MIN;
    int64_t m_base = 0;
    int64_t m_last = kNone;
};

}  // namespace mediasdk
