#include "mediasdk/streaming/BatchAlignment.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "mediasdk/streaming/SampleBatch.h"

namespace mediasdk {

BatchAlignment::BatchAlignment(const SampleBatch& batch, int64_t audioPosition, int64_t videoPosition, int32_t targetMs)
    : m_audioFirst(batch.audio.count() != 0 ? batch.audioFirst : 0), m_audioLast(batch.audioLast),
      m_videoFirst(batch.video.count() != 0 ? batch.videoFirst : 0), m_videoLast(batch.videoLast),
      // Before anything was sent the positions are unknown: nothing to be out of line with.
      m_hasVideo(batch.video.count() != 0 && batch.videoFirst < batch.videoLast && audioPosition != INT64_MAX &&
                 videoPosition != INT64_MAX),
      m_audioPosition(audioPosition), m_videoPosition(videoPosition), m_threshold(int64_t(targetMs / 4) * 1'000'000) {}

int64_t BatchAlignment::audioOffset(int64_t timeOffset) const {
    return m_hasVideo ? m_audioPosition - m_audioFirst - timeOffset : 0;
}

int64_t BatchAlignment::videoOffset(int64_t timeOffset) const {
    return m_hasVideo ? m_videoPosition - m_videoFirst - timeOffset : 0;
}

bool BatchAlignment::exceeds(int64_t timeOffset) const {
    // Positions and times are media nanoseconds: their differences stay far inside int64.
    return std::llabs(audioOffset(timeOffset)) > m_threshold || std::llabs(videoOffset(timeOffset)) > m_threshold;
}

bool BatchAlignment::spansOverlap() const { return m_audioFirst <= m_videoLast && m_videoFirst <= m_audioLast; }

int64_t BatchAlignment::end() const { return m_audioLast > m_videoLast ? m_audioLast : m_videoLast; }

std::string BatchAlignment::dump() const {
    char text[160];
    std::snprintf(text, sizeof text, "a: [%f..%f], v: [%f..%f]", m_audioFirst / 1e9, m_audioLast / 1e9,
                  m_videoFirst / 1e9, m_videoLast / 1e9);
    return text;
}

int64_t BatchAlignment::programTimeOffset(int64_t base, double programBefore, double programNow, int64_t batchFirst) {
    return base + int64_t(std::llround((programNow - programBefore) * 1e9)) - batchFirst;
}

}  // namespace mediasdk
