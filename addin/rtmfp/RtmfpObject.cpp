#include "rtmfp/RtmfpObject.h"

#include <atomic>
#include <cstdlib>

namespace {
// Instances on several threads create objects.
std::atomic<uint64_t> g_lastSerial{0};
}  // namespace

RtmfpObject::RtmfpObject() : m_serial(g_lastSerial.fetch_add(1, std::memory_order_relaxed) + 1) {}

RtmfpObject* RtmfpObject::retain() {
    ++m_refCount;
    return this;
}

RtmfpObject* RtmfpObject::release() {
    const int32_t before = m_refCount--;
    if (before == 1) {
        delete this;
        return nullptr;
    }
    return before > 1 ? this : nullptr;
}

void RtmfpObject::retainIfAny(void* object) {
    if (object != nullptr) static_cast<RtmfpObject*>(object)->retain();
}

void RtmfpObject::releaseIfAny(void* object) {
    if (object != nullptr) static_cast<RtmfpObject*>(object)->release();
}

void RtmfpFatal() { std::abort(); }

void* RtmfpAllocZeroed(uint64_t bytes) {
    if (bytes > SIZE_MAX) return nullptr;
    return std::calloc(bytes == 0 ? 1 : static_cast<size_t>(bytes), 1);
}

void* RtmfpRealloc(void* block, uint64_t bytes) {
    if (bytes > SIZE_MAX) return nullptr;
    return std::realloc(block, bytes == 0 ? 1 : static_cast<size_t>(bytes));
}

void RtmfpFree(void* block) { std::free(block); }
