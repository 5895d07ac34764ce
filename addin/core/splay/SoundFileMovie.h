#pragma once
// The movie a sound-file load makes: an MP3 file whose frames are the movie's frames, one MPEG
// audio frame each. It keeps the counters a loaded movie keeps (bytes received and decoded, the
// total, whether the data is complete), and the frame count, milliseconds per frame and duration
// of the frames that arrived whole.

#include <cstddef>
#include <cstdint>

class SoundFileMovie {
public:
    // The load's kinds: a sound file played once it is whole, and one played as it arrives.
    static constexpr int32_t kContentSound = 4;
    static constexpr int32_t kContentStreamingSound = 8;

    explicit SoundFileMovie(bool streaming) : m_streaming(streaming) {}

    // The bytes so far (a growing buffer, which may have moved since the last call) and where its
    // first frame starts (after any version 2 tag): counts the frames that are now whole.
    void Arrived(const uint8_t* data, size_t length, size_t firstFrame);
    void SetTotal(int64_t total) { m_total = total; }
    void SetComplete() { m_complete = true; }

    bool Streaming() const { return m_streaming; }
    int32_t ContentKind() const { return m_streaming ? kContentStreamingSound : kContentSound; }
    bool Complete() const { return m_complete; }
    int64_t ReceivedBytes() const { return static_cast<int64_t>(m_received); }
    // Through the end of the last whole frame (0 before the first one).
    int64_t DecodedBytes() const { return static_cast<int64_t>(m_decodedTo); }
    int64_t TotalBytes() const { return m_total; }
    int32_t FrameCount() const { return m_frames; }
    // Of the first frame (0 before it arrived).
    double MsPerFrame() const { return m_msPerFrame; }
    double DurationMs() const { return m_durationMs; }

    // Where a streaming start at the offset goes: the frame it goes to, and the sound's position
    // then, in 44100-Hz sample frames. False while no frame arrived.
    struct Seek {
        int32_t frame = 0;
        int64_t samplePosition = 0;
    };
    bool SeekTo(double offsetSeconds, Seek* seek) const;

private:
    bool m_streaming;
    bool m_complete = false;
    size_t m_received = 0;
    size_t m_decodedTo = 0;  // where the next frame is looked for
    bool m_counting = false;
    int64_t m_total = -1;
    int32_t m_frames = 0;
    double m_msPerFrame = 0;
    double m_durationMs = 0;
};
