#pragma once

#include <cstdint>

#include "mediasdk/engine/decoding/DecoderTypes.h"
#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// Decoded frames waiting to be shown, by ascending time and bounded. Frames that leave other than
// by take go to the sink.
class ReadyFrameQueue {
public:
    ReadyFrameQueue(int32_t limit, FrameSink* sink) : m_limit(limit), m_sink(sink) {}
    ~ReadyFrameQueue();
    ReadyFrameQueue(const ReadyFrameQueue&) = delete;
    ReadyFrameQueue& operator=(const ReadyFrameQueue&) = delete;

    // Newer frames at or after the frame's time are superseded first. False when full.
    bool insert(const FrameEntry& frame);
    // The first frame once it is due (or forced); kNextFrameTime takes it whatever its time.
    bool take(int64_t time, FrameEntry* out, bool force);
    bool peekTime(int64_t* time);
    void clear();

    uint32_t count();
    int32_t droppedCount();

private:
    void trim(int64_t time);
    void drainToSink();

    kernel::Array<FrameEntry> m_frames;
    kernel::Mutex m_lock;
    int32_t m_limit;
    FrameSink* m_sink;
    int64_t m_lastRequestedTime = 0;
    int64_t m_lastDeliveredTime = 0;
    int32_t m_droppedCount = 0;
    // The first frame after the start or a clear is never trimmed as late: while the decoder
    // starts, the clock can pass the first two frames before either is taken.
    bool m_holdFirst = true;
};

}  // namespace mediasdk
