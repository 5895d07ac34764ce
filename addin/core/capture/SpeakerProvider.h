#pragma once
// The output back-end of one speaker: a platform device or the echo-cancelling engine. It plays
// the speaker's queued buffers, or pulls frames from its jitter buffer, on its own thread.

#include <cstdint>
#include <vector>

class Speaker;

// One buffer of decoded sound, owned by its speaker's list.
struct SpeakerBuffer {
    explicit SpeakerBuffer(int32_t size);
    Speaker* owner = nullptr;
    // Played, or free for reuse.
    bool done = true;
    std::vector<uint8_t> data;
    int32_t bytes = 0;
    int32_t readOffset = 0;
    int32_t endTimestamp = 0;
    int32_t duration = 0;
};

class SpeakerProvider {
public:
    explicit SpeakerProvider(Speaker* speaker) : m_speaker(speaker) {}
    virtual void Destroy() { delete this; }
    virtual ~SpeakerProvider() = default;
    SpeakerProvider(const SpeakerProvider&) = delete;
    SpeakerProvider& operator=(const SpeakerProvider&) = delete;

    virtual bool Open() = 0;
    virtual void Stop(bool flush) = 0;
    virtual void Close() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool IsPaused() const = 0;
    virtual void Queue(SpeakerBuffer* buffer) = 0;
    virtual void OnBufferCreated(SpeakerBuffer*) {}
    virtual void OnBufferDropped(SpeakerBuffer*) {}
    virtual bool IsEnhanced() const { return false; }

protected:
    Speaker* m_speaker;
};
