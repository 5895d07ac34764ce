#pragma once
// What a speaker provider plays from: the speaker's queued buffers, or one frame at a time pulled
// from its jitter buffer into a staging buffer. The provider's output thread fills with it; the
// player's threads queue and drain.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "core/capture/SpeakerProvider.h"

class SpeakerFeed {
public:
    // A staging buffer of `frames` frames of `bytesPerFrame` (owned by the speaker).
    void MakeStaging(Speaker* speaker, int32_t frames, int32_t bytesPerFrame);
    void DropStaging() { m_staging.reset(); }
    SpeakerBuffer* staging() const { return m_staging.get(); }
    void Queue(SpeakerBuffer* buffer);
    // Every queued buffer back to the speaker.
    void Drain(Speaker* speaker);
    // Copies up to `bytes` into `to`; the bytes it could not fill. `starved` (when given) tells
    // whether it stopped for want of anything to play rather than at a jitter frame without time.
    size_t Fill(Speaker* speaker, uint8_t* to, size_t bytes, bool* starved = nullptr);

private:
    std::mutex m_lock;
    std::deque<SpeakerBuffer*> m_queue;  // guarded by m_lock
    std::unique_ptr<SpeakerBuffer> m_staging;
};
