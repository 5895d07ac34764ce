#pragma once
// The bytes of a script ByteArray, counted outside every heap so that arrays of several isolates
// can share them. The data pointer, capacity, length and copy-on-write flag are kept with guard
// words (the value XOR a process-wide secret); a mismatch stops the process at once.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vm/core/FixedHeapRCObject.h"

class ByteArrayData;

class ByteArrayBuffer : public FixedHeapRCObject {
public:
    static constexpr uint32_t kMaxCapacity = 0xFFFFFFFEu;

    // Empty, not yet counted.
    static ByteArrayBuffer* create();
    void destroy() override;

    uint8_t* data() const;
    uint32_t capacity() const;
    // Read under the buffer's spin lock.
    uint32_t length() const;
    // Grows the storage to hold at least `bytes` (kept bytes stay). The storage comes from the
    // byte-array slice without the may-fail flag: exhaustion is the heap's out-of-memory abort.
    void ensureCapacity(uint32_t bytes);
    // New bytes read as zero.
    void setLength(uint32_t bytes);

    // A private buffer with this one's capacity, length and bytes. It is made the way growing a
    // buffer is, so it never comes back without its bytes.
    ByteArrayBuffer* copy() const;

    // Borrowed bytes (embedded data of a movie) are never written and never freed here.
    bool copyOnWrite() const;

    // The holders, in any worker, whose domains use these bytes as their memory: a safepoint task
    // that moves the bytes tells their views while their workers are stopped.
    void addViewHolder(ByteArrayData* holder);
    void removeViewHolder(ByteArrayData* holder);
    std::vector<ByteArrayData*> viewHolders() const;

    [[noreturn]] static void lengthCheckFailed();
    void corruptLengthGuardForTesting() { m_lengthGuard ^= 1; }
    void corruptCapacityGuardForTesting() { m_capacityGuard ^= 1; }

private:
    friend class ByteArrayData;
    ByteArrayBuffer();
    ~ByteArrayBuffer() override;
    void setStorage(uint8_t* data, uint32_t capacity);
    void setCopyOnWrite(bool borrowed);
    void storeLength(uint32_t bytes);

    uint8_t* m_data = nullptr;
    uint64_t m_dataGuard;
    uint32_t m_capacity = 0;
    uint32_t m_capacityGuard;
    uint32_t m_length = 0;
    uint32_t m_lengthGuard;
    uint32_t m_copyOnWrite = 0;
    uint32_t m_copyOnWriteGuard;
    mutable std::atomic_flag m_lengthLock = ATOMIC_FLAG_INIT;
    mutable std::mutex m_viewHoldersLock;
    std::vector<ByteArrayData*> m_viewHolders;  // guarded by m_viewHoldersLock
};
