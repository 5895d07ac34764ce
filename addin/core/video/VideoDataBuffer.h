// The decoder's locked first-in first-out list of media samples with a running byte total: samples
// accepted but not yet decoded, one buffer for audio and one for video. It skips ahead to a
// keyframe when the video decoder falls behind and empties itself on a seek, keeping a pending
// codec change.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/TMutex.h"
#include "core/video/MediaSample.h"
#include "core/video/VideoUtils.h"

class VideoDataBuffer {
public:
    VideoDataBuffer();
    ~VideoDataBuffer();
    VideoDataBuffer(const VideoDataBuffer&) = delete;
    VideoDataBuffer& operator=(const VideoDataBuffer&) = delete;

    // Takes over the caller's reference.
    void Push(MediaSample* sample);
    // The oldest sample (the caller takes the reference), or null.
    MediaSample* PopFront();
    // The newest sample due at `time` or the keyframe before it; every older sample is released
    // and counted in `dropped`.
    MediaSample* PopForTime(int32_t time, int32_t* dropped);
    // Newest minus oldest timestamp.
    int32_t GetSpan();
    int32_t GetTotalBytes() const { return m_totalBytes.load(std::memory_order_relaxed); }
    int32_t Count();
    // Releases every sample; with `keepCodecChange` the newest codec-change marker stays.
    void Flush(bool keepCodecChange);

private:
    struct Node {
        MediaSample* sample;
        Node* prev;
        Node* next;
    };

    Node* TakeNode();
    // Unlinks `node`, gives it back to the pool and returns its sample.
    MediaSample* Unlink(Node* node);

    Node* m_front = nullptr;
    Node* m_back = nullptr;
    std::atomic<int32_t> m_totalBytes{0};
    int32_t m_count = 0;
    PtrArray<Node> m_nodePool{8};
    TMutex m_lock;
};
