#include "mediasdk/streaming/SpliceCut.h"

#include <algorithm>

#include "mediasdk/streaming/PassTracks.h"

namespace mediasdk {

int64_t SpliceCut::latest(int64_t offset) const {
    return std::max(m_videoTime == kNoTime ? INT64_MIN : offset + m_videoTime,
                    m_audioTime == kNoTime ? INT64_MIN : offset + m_audioTime);
}

bool SpliceCut::reached(bool video, bool audio, int64_t time, int32_t content) {
    if (video && time >= m_videoTime) m_videoReached = true;
    if (audio && time >= m_audioTime) m_audioReached = true;
    return (content == kContentNoAudio && m_videoReached) || (content == kContentNoVideo && m_audioReached) ||
           (content == kContentAll && m_videoReached && m_audioReached);
}

}  // namespace mediasdk
