#include "mediasdk/streaming/SendTimeline.h"

#include <algorithm>

namespace mediasdk {

void SendTimeline::advance(int64_t time, bool audio, bool video) {
    m_position = m_position == kNoTime ? time : std::max(m_position, time);
    if (audio) {
        m_audioPosition = std::max(m_audioPosition, time);
        m_audioSent = true;
    }
    if (video) {
        m_videoPosition = std::max(m_videoPosition, time);
        m_videoSent = true;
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
