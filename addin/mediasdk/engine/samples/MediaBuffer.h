#pragma once

#include <cstdint>

#include "mediasdk/engine/CountedObject.h"
#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

class MediaBufferPool;

// The engine's counted block of bytes. Pooled buffers (exactly 1 MiB) go back to their pool at
// the last release; a view shows memory of another counted object and holds a reference on it.
class MediaBuffer : public CountedObject, public Releasable {
public:
    static constexpr int32_t kPooledSize = 0x100000;

    // An unpooled buffer of length bytes (no data for 0), count 1.
    static MediaBuffer* create(int32_t length);
    // A view of length bytes at data, which owner's memory holds; takes one reference on owner.
    static MediaBuffer* createView(CountedObject* owner, uint8_t* data, int32_t length);

    int32_t addRef() override;
    int32_t release() override;
    // Drops the owner of a view, then returns a pooled buffer to its pool or deletes the buffer.
    void recycle() override;

    uint8_t* data() const { return m_data; }
    int32_t length() const { return m_length; }
    void setLength(int32_t length) { m_length = length; }
    // For a buffer that owns no bytes (capacity 0), whose data word then holds another object.
    void setData(uint8_t* data) {
        if (m_capacity == 0) m_data = data;
    }
    int32_t capacity() const { return m_capacity; }
    int32_t count() const { return m_count; }
    CountedObject* owner() const { return m_owner; }
    bool isPooled() const { return m_pool != nullptr; }

    ~MediaBuffer() override;

private:
    friend class MediaBufferPool;
    MediaBuffer() = default;

    uint8_t* m_data = nullptr;
    int32_t m_length = 0;
    int32_t m_count = 1;
    int32_t m_capacity = 0;
    CountedObject* m_owner = nullptr;
    MediaBufferPool* m_pool = nullptr;
};

// The idle 1 MiB buffers of one engine, handed out last-released first.
class MediaBufferPool {
public:
    MediaBufferPool() = default;
    ~MediaBufferPool();
    MediaBufferPool(const MediaBufferPool&) = delete;
    MediaBufferPool& operator=(const MediaBufferPool&) = delete;

    // A buffer with count 1: for exactly 1 MiB an idle pooled one (keeping the length its last
    // user left) or a new pooled one; any other length an unpooled buffer. Null when memory
    // runs out.
    MediaBuffer* acquire(int32_t length);

    uint32_t idleCount();

private:
    friend class MediaBuffer;
    void giveBack(MediaBuffer* buffer);

    kernel::Mutex m_mutex;
    kernel::Array<MediaBuffer*> m_idle;
};

}  // namespace mediasdk
