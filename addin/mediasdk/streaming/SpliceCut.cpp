#include "mediasdk/streaming/SpliceCut.h"

#include <algorithm>

#include "mediasdk/streaming/PassTracks.h"

namespace mediasdk {

int64_t SpliceCut::latest(int64_t offset) const {
    return std::max(m_videoCutTime == kNoTime ? INT64_MIN : offset + m_videoCutTime,
                    m_audioCutTime == kNoTime ? INT64_MIN : offset + m_audioCutTime);
}

bool SpliceCut::reached(bool video, bool audio, int64_t time, int32_t content) {
    if (video && time >= m_videoCutTime) m_videoCutReached = true;
    if (audio && time >= m_audioCutTime) m_audioCutReached = true;
    return (content == kContentNoAudio && m_videoCutReached) || (content == kContentNoVideo && m_audioCutReached) ||
           (content == kContentAll && m_videoCutReached && m_audioCutReached);
}

}  // namespace mediasdk
