#pragma once

#include "rtmfp/RtmfpObject.h"

// A windowed byte rate: the rate glides from the previous window's value to the current one's as
// the window fills, and decays to 0 over one more window without traffic.
class RateMeter : public RtmfpObject {
public:
    static constexpr uint32_t kDefaultWindow = 5000;

    explicit RateMeter(uint32_t start) : m_start(start) {}

    void add(uint64_t bytes, uint32_t now);
    // Bytes per second.
    double rate(uint32_t now) const;
    // 0 stores 1.
    void setWindow(uint32_t window) { m_window = window == 0 ? 1 : window; }
    uint32_t window() const { return m_window; }
    uint32_t start() const { return m_start; }
    // Milliseconds since the window started; 1 at its start.
    uint32_t elapsed(uint32_t now) const;
    // Ends the window when it is over; true when it was.
    bool roll(uint32_t now);

private:
    uint32_t m_window = kDefaultWindow;
    uint32_t m_start;
    uint64_t m_bytes = 0;
    double m_lastRate = 0.0;
};
