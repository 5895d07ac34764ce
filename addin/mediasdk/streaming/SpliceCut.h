#pragma once

#include <cstdint>

#include "mediasdk/engine/MediaTime.h"

namespace mediasdk {

// Where a splice stops reading the previous track set: the times, per stream, of the new set's
// first key frame (kNoTime: no cut), and whether that stream's samples have got there. The worker's.
class SpliceCut {
public:
    void set(int64_t videoTime, int64_t audioTime) {
        m_videoCutTime = videoTime;
        m_audioCutTime = audioTime;
    }
    // No cut, nothing reached: what every send starts from.
    void clear() {
        m_videoCutTime = m_audioCutTime = kNoTime;
        m_videoCutReached = m_audioCutReached = false;
    }
    int64_t videoTime() const { return m_videoCutTime; }
    int64_t audioTime() const { return m_audioCutTime; }
    // The later cut on the timeline (times moved by offset), INT64_MIN when there is none.
    int64_t latest(int64_t offset) const;
    // Notes a delivered sample of a track set of the content (TrackContent); true once every
    // stream the set carries has reached its cut.
    bool reached(bool video, bool audio, int64_t time, int32_t content);

private:
    int64_t m_videoCutTime = kNoTime;
    int64_t m_audioCutTime = kNoTime;
    bool m_videoCutReached = false;
    bool m_audioCutReached = false;
};

}  // namespace mediasdk
