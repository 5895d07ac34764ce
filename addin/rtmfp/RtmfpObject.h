#pragma once

#include <cstdint>

// Base of every object of the library: created with one reference, destroyed when the last one
// is released. Single-threaded: the count is a plain integer.
class RtmfpObject {
public:
    RtmfpObject();
    RtmfpObject(const RtmfpObject&) = delete;
    RtmfpObject& operator=(const RtmfpObject&) = delete;
    virtual ~RtmfpObject() = default;

    RtmfpObject* retain();
    // Null when this call destroyed the object (or the count was already spent).
    RtmfpObject* release();
    int32_t referenceCount() const { return m_refCount; }
    // Creation order across the process, from 1: collections of objects and timers that fire
    // together are ordered by it, so that a run does not depend on where the heap put them.
    uint64_t serial() const { return m_serial; }
    struct BySerial {
        bool operator()(const RtmfpObject* a, const RtmfpObject* b) const { return a->serial() < b->serial(); }
    };

    // Item functions for the collections; they accept null.
    static void retainIfAny(void* object);
    static void releaseIfAny(void* object);

private:
    int32_t m_refCount = 1;
    uint64_t m_serial;
};

// Ends the process: a mandatory collaborator is missing or memory is exhausted.
[[noreturn]] void RtmfpFatal();
// Zeroed allocation; the library's allocator.
void* RtmfpAllocZeroed(uint64_t bytes);
void* RtmfpRealloc(void* block, uint64_t bytes);
void RtmfpFree(void* block);
