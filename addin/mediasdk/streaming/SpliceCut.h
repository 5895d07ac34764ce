#pragma once

#include <cstdint>

#include "mediasdk/engine/MediaTime.h"

namespace mediasdk {

// Where a splice stops reading the previous track set: the times, per stream, of the new set's
// first key frame (kNoTime: no cut), and whether that stream's samples have got there. The worker's.
class SpliceCut {
public:
    void set(int64_t videoTime, int64_t audioTime) {
        m_videoTime = videoTime;
        m_audioTime = audioTime;
    }
    // No cut, nothing reached: what every send starts from.
    void clear() {
        m_videoTime = m_audioTime = kNoTime;
        m_videoReached = m_audioReached = false;
    }
    int64_t videoTime() const { return m_videoTime; }
    int64_t audioTime() const { return m_audioTime; }
    // The later cut on the timeline (times moved by offset), INT64_MIN when there is none.
    int64_t latest(int64_t offset) const;
    // Notes a delivered sample of a track set of the content (TrackContent); true once every
    // stream the set carries has reached its cut.
    bool reached(bool video, bool audio, int64_t time, int32_t content);

private:
    int64_t m_videoTime = kNoTime;
    int64_t m_audioTime = kNoTime;
    bool m_videoReached = false;
    bool m_audioReached = false;
};

}  // namespace mediasdk
