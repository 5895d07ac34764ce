#pragma once
// Up to `capacity` decoded pictures ahead of playback, in time order; hands out the one that is
// due and gives those it discards back to their owner. One producer (the decoder's video
// thread), one consumer (the stream's picture requests). The owner is called with the queue's
// lock released.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/video/AVDecoder.h"

class DecodedFrameQueue {
public:
    static constexpr int32_t kNoTime = 2147483647;

    DecodedFrameQueue(AVDecoder* owner, int32_t count);
    ~DecodedFrameQueue();
    DecodedFrameQueue(const DecodedFrameQueue&) = delete;
    DecodedFrameQueue& operator=(const DecodedFrameQueue&) = delete;

    // Queued frames at or after the new one's time are given back first; false when full.
    bool Put(const FrameRecord& frame, int32_t playbackTimeMs);
    // The due frame (kNoTime: the first, due or not); one not yet due only with force.
    bool Get(int32_t timeMs, FrameRecord* frame, bool force);
    void Flush();

    int32_t droppedFrames() const;
    int32_t readyCount() const;

private:
    // Frames leave the lists under the lock; they are given back once it is released.
    void Prune(int32_t timeMs, std::vector<FrameRecord>* release);
    void GiveBack(std::vector<FrameRecord>& frames);

    std::vector<FrameRecord> m_ready;
    int32_t m_freeCount = 0;
    mutable std::mutex m_lock;
    int32_t m_capacity;
    AVDecoder* m_owner;
    int32_t m_lastTimeMs = 0;
    int32_t m_droppedFrames = 0;
};
