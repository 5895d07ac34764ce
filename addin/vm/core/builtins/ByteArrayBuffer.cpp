#include "vm/core/builtins/ByteArrayBuffer.h"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GCHeap.h"

namespace {

uint64_t guardSecret() {
    static const uint64_t secret = [] {
        uint64_t value = 0;
        if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
            value = reinterpret_cast<uintptr_t>(&value) * 0x9E3779B97F4A7C15ull;
        }
        return value | 1;
    }();
    return secret;
}

uint32_t guard32(uint32_t value) { return value ^ static_cast<uint32_t>(guardSecret()); }

zvm::FixedMalloc* storage() { return zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kByteArraySlice); }

class SpinGuard {
public:
    explicit SpinGuard(std::atomic_flag& flag) : m_flag(flag) {
        while (m_flag.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpinGuard() { m_flag.clear(std::memory_order_release); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic_flag& m_flag;
};

}  // namespace

ByteArrayBuffer::ByteArrayBuffer()
    : m_dataGuard(guardSecret()), m_capacityGuard(guard32(0)), m_lengthGuard(guard32(0)),
      m_copyOnWriteGuard(guard32(0)) {}

ByteArrayBuffer::~ByteArrayBuffer() {
    uint8_t* bytes = data();
    if (bytes != nullptr && !copyOnWrite()) storage()->free(bytes);
}

bool ByteArrayBuffer::copyOnWrite() const {
    if (guard32(m_copyOnWrite) != m_copyOnWriteGuard) lengthCheckFailed();
    return m_copyOnWrite != 0;
}

void ByteArrayBuffer::setCopyOnWrite(bool borrowed) {
    m_copyOnWrite = borrowed ? 0xFFFFFFFFu : 0;
    m_copyOnWriteGuard = guard32(m_copyOnWrite);
}

ByteArrayBuffer* ByteArrayBuffer::create() { return new ByteArrayBuffer(); }

void ByteArrayBuffer::destroy() { delete this; }

void ByteArrayBuffer::lengthCheckFailed() {
    std::fputs("error: byte array bookkeeping is corrupted\n", stderr);
    std::abort();
}

uint8_t* ByteArrayBuffer::data() const {
    if ((reinterpret_cast<uintptr_t>(m_data) ^ guardSecret()) != m_dataGuard) lengthCheckFailed();
    return m_data;
}

uint32_t ByteArrayBuffer::capacity() const {
    if (guard32(m_capacity) != m_capacityGuard) lengthCheckFailed();
    return m_capacity;
}

uint32_t ByteArrayBuffer::length() const {
    uint32_t value, check;
    {
        SpinGuard lock(m_lengthLock);
        value = m_length;
        check = m_lengthGuard;
    }
    if (guard32(value) != check) lengthCheckFailed();
    return value;
}

void ByteArrayBuffer::setStorage(uint8_t* bytes, uint32_t newCapacity) {
    m_data = bytes;
    m_dataGuard = reinterpret_cast<uintptr_t>(bytes) ^ guardSecret();
    m_capacity = newCapacity;
    m_capacityGuard = guard32(newCapacity);
}

void ByteArrayBuffer::storeLength(uint32_t bytes) {
    SpinGuard lock(m_lengthLock);
    m_length = bytes;
    m_lengthGuard = guard32(bytes);
}

void ByteArrayBuffer::ensureCapacity(uint32_t bytes) {
    const uint32_t have = capacity();
    if (bytes <= have) return;
    if (bytes > kMaxCapacity) zvm::GCHeap::signalObjectTooLarge();
    // Grow by half again at least, so appending byte by byte stays linear.
    uint64_t grown = std::max<uint64_t>(bytes, uint64_t{have} + have / 2);
    if (grown > kMaxCapacity) grown = kMaxCapacity;
    auto* fresh = static_cast<uint8_t*>(storage()->alloc(static_cast<size_t>(grown), zvm::FixedMalloc::kZero));
    uint8_t* old = data();
    if (old != nullptr) {
        std::memcpy(fresh, old, length());
        if (!copyOnWrite()) storage()->free(old);
    }
    setStorage(fresh, static_cast<uint32_t>(grown));
    setCopyOnWrite(false);
}

void ByteArrayBuffer::setLength(uint32_t bytes) {
    const uint32_t old = length();
    ensureCapacity(bytes);
    if (bytes > old) std::memset(data() + old, 0, bytes - old);
    storeLength(bytes);
}

ByteArrayBuffer* ByteArrayBuffer::copy() const {
    ByteArrayBuffer* out = create();
    const uint32_t have = capacity();
    const uint32_t bytes = length();
    if (have >= 1 && have <= kMaxCapacity) {
        auto* fresh = static_cast<uint8_t*>(storage()->alloc(have, 0));
        std::memcpy(fresh, data(), bytes);
        out->setStorage(fresh, have);
        out->storeLength(bytes);
    }
    return out;
}

void ByteArrayBuffer::addViewHolder(ByteArrayData* holder) {
    std::lock_guard<std::mutex> lock(m_viewHoldersLock);
    if (std::find(m_viewHolders.begin(), m_viewHolders.end(), holder) == m_viewHolders.end()) {
        m_viewHolders.push_back(holder);
    }
}

void ByteArrayBuffer::removeViewHolder(ByteArrayData* holder) {
    std::lock_guard<std::mutex> lock(m_viewHoldersLock);
    std::erase(m_viewHolders, holder);
}

std::vector<ByteArrayData*> ByteArrayBuffer::viewHolders() const {
    std::lock_guard<std::mutex> lock(m_viewHoldersLock);
    return m_viewHolders;
}
