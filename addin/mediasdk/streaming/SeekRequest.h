#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/engine/MediaTime.h"

namespace mediasdk {

// A seek asked for by the player, the presenter, a period selection or a recovery, until the send
// reaches it: the target (kNoTime: none), the period it names (-1: by time alone), whether it lands
// on a key frame, its mode (SeekMode), and whether the worker has applied it. Callers on other
// threads write it under the streamer's state lock; the worker reads the target, the mode and the
// applied flag anywhere and moves the target (a live window's start, the nearer key frame).
class SeekRequest {
public:
    void request(int64_t time, int32_t period, uint8_t toKey, int32_t mode) {
        m_target = time;
        m_seekPeriod = period;
        m_seekApplied = 0;
        m_toKey = toKey;
        m_seekMode = mode;
    }
    bool pending() const { return m_target != kNoTime; }
    int64_t target() const { return m_target; }
    void setTarget(int64_t time) { m_target = time; }
    // No seek any more: refused, reached, or given up for another start.
    void cancel() { m_target = kNoTime; }
    // The send reached the target.
    void complete() {
        m_seekApplied = 0;
        m_target = kNoTime;
    }
    int32_t period() const { return m_seekPeriod; }
    bool toKey() const { return m_toKey != 0; }
    int32_t mode() const { return m_seekMode; }
    void setMode(int32_t mode) { m_seekMode = mode; }
    bool applied() const { return m_seekApplied != 0; }
    void setApplied(bool applied) { m_seekApplied = applied ? 1 : 0; }

private:
    std::atomic<int64_t> m_target{kNoTime};
    int32_t m_seekPeriod = -1;
    std::atomic<uint8_t> m_seekApplied{0};
    uint8_t m_toKey = 0;
    std::atomic<int32_t> m_seekMode{0};
};

}  // namespace mediasdk
