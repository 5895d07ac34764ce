#pragma once

#include <cstdint>
#include <string>

namespace mediasdk {

class SampleBatch;

// How a downloaded batch lines up with what was sent before it: the audio and video offsets of
// its first samples from the send positions, judged against a quarter of the target duration.
class BatchAlignment {
public:
    BatchAlignment(const SampleBatch& batch, int64_t audioPosition, int64_t videoPosition, int32_t targetMs);

    // Both 0 when the batch has no video span or nothing was sent yet (a position unknown).
    int64_t audioOffset(int64_t timeOffset) const;
    int64_t videoOffset(int64_t timeOffset) const;
    bool exceeds(int64_t timeOffset) const;
    int64_t threshold() const { return m_threshold; }
    // Whether the audio and the video spans share a moment.
    bool spansOverlap() const;
    // "a: [%f..%f], v: [%f..%f]", the four times in seconds.
    std::string dump() const;
    int64_t audioFirst() const { return m_audioFirst; }
    int64_t videoFirst() const { return m_videoFirst; }
    int64_t end() const;

    // The time offset that puts the batch where the program times say: base plus the program
    // time gone by since the earlier batch (seconds, to the nearest nanosecond) minus the
    // batch's first time.
    static int64_t programTimeOffset(int64_t base, double programBefore, double programNow, int64_t batchFirst);

private:
    int64_t m_audioFirst;
    int64_t m_audioLast;
    int64_t m_videoFirst;
    int64_t m_videoLast;
    bool m_hasVideo;
    int64_t m_audioPosition;
    int64_t m_videoPosition;
    int64_t m_threshold;
};

}  // namespace mediasdk
