#include "mediasdk/streaming/SendTimeline.h"

#include <algorithm>

namespace mediasdk {

namespace {

// The shortest distance between neighbours in send order: pictures in decoding order come out
// of order, but two of them stand one frame apart somewhere.
void noteStep(int64_t time, int64_t* last, int64_t* step) {
    if (*last != kNoTime) {
        const int64_t d = time > *last ? time - *last : *last - time;
        if (d > 0 && (*step == 0 || d < *step)) *step = d;
    }
    *last = time;
}

}  // namespace

void SendTimeline::advance(int64_t time, bool audio, bool video) {
    m_position = m_position == kNoTime ? time : std::max(m_position, time);
    if (audio) {
        m_audioPosition = std::max(m_audioPosition, time);
        m_audioSent = true;
        noteStep(time, &m_audioLast, &m_audioStep);
    }
    if (video) {
        m_videoPosition = std::max(m_videoPosition, time);
        m_videoSent = true;
        noteStep(time, &m_videoLast, &m_videoStep);
    }
}

bool SendTimeline::takeVideoCorrection(bool audioOnlyProfile) {
    if (m_videoCorrectionSkipped) {
        m_videoCorrectionSkipped = false;
        return true;
    }
    m_videoCorrectionSkipped = audioOnlyProfile;
    return !audioOnlyProfile;
}

void SendTimeline::resetForLoad() {
    m_awaitKeyFrame = true;
    m_timelineShift = 0;
    m_timeOffset = 0;
    m_resyncFromSeek = m_resyncFromLoad = false;
    m_retrying = false;
    m_programTimeKnown = false;
}

}  // namespace mediasdk
