#pragma once

#include "mediasdk/sdk/KSDKObject.h"
#include "mediasdk/sdk/ReservationSchedule.h"

namespace mediasdk {

class MediaPlayerCore;

// Where a player stands: its time, the playback, seekable and buffered ranges, the buffer ahead
// of and behind the position, and the presenter's and source's figures. A snapshot taken by
// update; the core owns it (the back-pointer is not counted).
class PlaybackMetrics final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    static constexpr int32_t kIdPlaybackMetrics = 17;
    static constexpr int32_t kIdPlaybackMetricsInternal = 10106;
    // The seekable range of content that is not live ends this far before its end.
    static constexpr double kSeekableEndMargin = 250.0;

    explicit PlaybackMetrics(MediaPlayerCore* core) : m_core(core) {}

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdPlaybackMetrics || id == kIdPlaybackMetricsInternal);
    }
    int32_t interfaceId() const override { return kIdPlaybackMetrics; }

    int32_t update();
    // Clears the figures and the playback and buffered ranges; the seekable and buffered-around
    // ranges stay. 0.
    int32_t reset();

    double time() const { return m_time; }
    TimeRange playbackRange() const { return m_playbackRange; }
    TimeRange bufferedRange() const { return m_bufferedRange; }
    TimeRange seekableRange() const { return m_seekableRange; }
    TimeRange frontBufferedRange() const { return m_frontBufferedRange; }
    TimeRange backBufferedRange() const { return m_backBufferedRange; }
    float frameRate() const { return m_frameRate; }
    float playbackRate() const { return m_playbackRate; }
    int32_t droppedFramesCount() const { return m_droppedFramesCount; }
    int32_t perceivedBandwidth() const { return m_perceivedBandwidth; }
    int32_t bitRate() const { return m_bitRate; }
    double bufferTime() const { return m_bufferTime; }
    double bufferLength() const { return m_bufferLength; }
    double readHead() const { return m_readHead; }
    // True once an update saw the content's timeline.
    bool hasTimeline() const { return m_playbackRange.end >= m_playbackRange.begin; }

private:
    MediaPlayerCore* m_core;
    double m_time = 0.0;
    TimeRange m_playbackRange{-1.0, -2.0};
    TimeRange m_bufferedRange{-1.0, -2.0};
    TimeRange m_frontBufferedRange{-1.0, -2.0};
    TimeRange m_backBufferedRange{-1.0, -2.0};
    TimeRange m_seekableRange{-1.0, -2.0};
    float m_frameRate = 0.0f;
    float m_playbackRate = 0.0f;
    int32_t m_droppedFramesCount = 0;
    int32_t m_perceivedBandwidth = 0;
    int32_t m_bitRate = 0;
    double m_bufferTime = 0.0;
    double m_bufferLength = 0.0;
    double m_readHead = 0.0;
};

}  // namespace mediasdk
