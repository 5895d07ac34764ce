#pragma once
// Up to `capacity` decoded pictures ahead of playback, in time order; hands out the one that is
// due and gives those it discards back to their owner. One producer (the decoder's video
// thread), one consumer (the stream's picture requests). The owner is called with the queue's
// lock released.

#include <cstdint>
#include <mutex>
#include <vector>

// A decoded picture as the queue carries it: the timestamp first, the rest copied by value.
// The picture references are the surface provider's (bitmap, surface and plane references).
struct DecodedFrame {
    static constexpr int32_t kPictureRefs = 8;

    int32_t timestampMs = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t colorInfo = 0;
    void* refs[kPictureRefs] = {};
    void* producer = nullptr;  // the adapter that takes the frame back

    bool HoldsPicture() const {
        for (void* ref : refs)
            if (ref != nullptr) return true;
        return false;
    }
};

class DecodedFrameOwner {
public:
    virtual ~DecodedFrameOwner() = default;
    virtual void ReleaseFrame(DecodedFrame* frame) = 0;
};

class DecodedFrameQueue {
public:
    static constexpr int32_t kNoTime = 2147483647;

    DecodedFrameQueue(DecodedFrameOwner* owner, int32_t count);
    ~DecodedFrameQueue();
    DecodedFrameQueue(const DecodedFrameQueue&) = delete;
    DecodedFrameQueue& operator=(const DecodedFrameQueue&) = delete;

    // Queued frames at or after the new one's time are given back first; false when full.
    bool Put(const DecodedFrame& frame, int32_t playbackTimeMs);
    // The due frame (kNoTime: the first, due or not); one not yet due only with force.
    bool Get(int32_t timeMs, DecodedFrame* frame, bool force);
    void Flush();

    int32_t droppedFrames() const;
    int32_t readyCount() const;

private:
    // Frames leave the lists under the lock; they are given back once it is released.
    void Prune(int32_t timeMs, std::vector<DecodedFrame>* release);
    void GiveBack(std::vector<DecodedFrame>& frames);

    std::vector<DecodedFrame> m_ready;
    int32_t m_freeCount = 0;
    mutable std::mutex m_lock;
    int32_t m_capacity;
    DecodedFrameOwner* m_owner;
    int32_t m_lastTimeMs = 0;
    int32_t m_droppedFrames = 0;
};
