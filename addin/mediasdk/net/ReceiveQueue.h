#pragma once

#include <cstdint>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// The received bytes of one HTTP source: pending chunks (views of 1 MiB pool buffers) not yet
// read, and up to keepLimit chunks already read, kept for short seeks back. Positions are
// absolute byte offsets of the resource.
class ReceiveQueue {
public:
    static constexpr int32_t kChunkSize = 0x100000;
    static constexpr uint32_t kKeepLimit = 4;
    static constexpr int64_t kForwardWaitLimit = 0x3FFFF;  // a seek this far beyond the data waits for it
    static constexpr int64_t kFirstDataWaitNs = 15000LL * 1000000;

    explicit ReceiveQueue(MediaBufferPool* pool);
    ~ReceiveQueue();
    ReceiveQueue(const ReceiveQueue&) = delete;
    ReceiveQueue& operator=(const ReceiveQueue&) = delete;

    // Drops every chunk; every position becomes position, the flags are cleared.
    void reset(int64_t position);
    void setWaitNs(int64_t waitNs);
    // Takes the chunk's reference; joins it to the last pending chunk when it continues it.
    void push(MediaBuffer* chunk);
    // Trims the kept chunks to the limit, then a fresh 1 MiB pool buffer (null when none).
    MediaBuffer* takeFreeBuffer();
    // Up to n bytes from the read position (a view when one chunk holds them); waits for data
    // while none is there and the queue is neither ended nor aborted. Null only without memory.
    MediaBuffer* read(int32_t n, bool* timedOut);
    // Moves the read position inside the held data (waiting for data a little beyond it);
    // false when the position is not held.
    bool seekTo(int64_t position);
    void markEnded();
    void setAborted(bool aborted);
    int64_t unreadBytes();
    uint32_t pendingCount();
    // True when at most one pending chunk is left and it is read to its end.
    bool drained();
    int64_t bufferedEnd();
    int64_t readPosition();

private:
    void dropAll();
    void retireReadChunk();  // under the mutex
    int64_t heldEnd();       // under the mutex

    kernel::Array<MediaBuffer*> m_pending;
    kernel::Array<MediaBuffer*> m_kept;
    int64_t m_pendingStart = 0;
    int64_t m_keptStart = 0;
    int64_t m_readPos = 0;
    int32_t m_offset = 0;
    int64_t m_waitNs = 1000000000;
    uint32_t m_keepLimit = kKeepLimit;
    bool m_ended = false;
    kernel::Mutex m_mutex;
    kernel::Event m_event{true};
    MediaBufferPool* m_pool;
    bool m_aborted = false;
    bool m_dataArrived = false;
};

}  // namespace mediasdk
