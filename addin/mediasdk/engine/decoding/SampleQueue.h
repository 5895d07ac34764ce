#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// Compressed samples waiting to be decoded, oldest first. The queue owns one reference of every
// queued sample; its nodes are reused and freed only with the queue.
class SampleQueue {
public:
    SampleQueue() = default;
    ~SampleQueue();
    SampleQueue(const SampleQueue&) = delete;
    SampleQueue& operator=(const SampleQueue&) = delete;

    // The caller's reference passes to the queue. atFront gives a sample back for decoding
    // next. False only when no node can be made; the sample is then released.
    bool push(MediaSample* sample, bool atFront);
    // The oldest sample with its reference, or null.
    MediaSample* pop();
    // Skips late video: the last ordinary sample due before time, moved back to its key frame;
    // everything older is released and counted in skipped.
    MediaSample* takeForTime(int64_t time, int32_t* skipped);
    // Keeps, when asked, the first format-change or stream-switch marker alone.
    void clear(bool keepMarker);

    int32_t bytes() const { return m_bytes.load(std::memory_order_relaxed); }
    int32_t durationMs();
    bool isEmpty();

private:
    struct Node {
        MediaSample* sample;
        Node* older;
        Node* newer;
    };
    void unlink(Node* node);
    void recycle(Node* node);

    Node* m_oldest = nullptr;
    Node* m_newest = nullptr;
    std::atomic<int32_t> m_bytes{0};  // read without the lock
    kernel::Array<Node*> m_freeNodes;
    kernel::Mutex m_lock;
};

}  // namespace mediasdk
