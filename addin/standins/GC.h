#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A collector's settings.
struct GCConfig {
    enum Mode : int { kModeOff = 1, kModeGreedy = 2, kModeIncremental = 3, kModeNonIncremental = 4 };
    int sizeParameter = 256;
    uint32_t value = 0;
    bool firstSwitch = true;
    bool deferredRefCounting = true;
    bool thirdSwitch = false;
    bool validation = false;
    int mode = kModeIncremental;
};

class GCFinalizedObject;

// One collector (a player's or a worker's). This stand-in never collects: it keeps what was
// allocated and finalizes and frees it when the collector goes.
class GC {
public:
    enum AllocFlags : int { kZero = 1, kContainsPointers = 2, kFinalize = 4 };

    explicit GC(const GCConfig& config) : m_config(config) {}
    virtual ~GC();
    GC(const GC&) = delete;
    GC& operator=(const GC&) = delete;
    const GCConfig& config() const { return m_config; }

    // A zero-filled block of the collector.
    static void* alloc(GC* gc, size_t size, int flags);
    // Storage for a finalized object; the object registers itself with Adopt once built.
    void* allocObject(size_t size);
    void Adopt(GCFinalizedObject* object);
    // Stores value in a GC pointer field so that incremental marking stays correct.
    static void writeBarrierSlot(void* slotAddress, const void* value);
    static void markItem(const void* pointer);
    int blockCount() const { return static_cast<int>(m_blocks.size()); }

private:
    GCConfig m_config;
    std::vector<void*> m_blocks;
    std::vector<GCFinalizedObject*> m_objects;
};

// The base of finalized collector objects: the collector runs the destructor before it frees them.
class GCFinalizedObject {
public:
    virtual ~GCFinalizedObject() = default;
    virtual void Trace(GC*) {}
    // Objects live in collector memory: operator delete is the collector's.
    static void operator delete(void*) {}
};

// A GC pointer field: every store goes through the write barrier.
template <typename T>
class GCMember {
public:
    GCMember() = default;
    GCMember(const GCMember&) = delete;
    GCMember& operator=(const GCMember&) = delete;
    GCMember& operator=(T* value) {
        GC::writeBarrierSlot(&m_value, value);
        return *this;
    }
    T* get() const { return m_value; }
    T* operator->() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

private:
    T* m_value = nullptr;
};

// Enters a collector on the current thread for a scope.
class GCThreadScope {
public:
    explicit GCThreadScope(GC* gc) : m_gc(gc) {}
    GC* gc() const { return m_gc; }

private:
    GC* m_gc;
};

// The deferred-free scope entered after the heap entry frame.
class MemProtectScope {
public:
    MemProtectScope() {}
    ~MemProtectScope() {}
    MemProtectScope(const MemProtectScope&) = delete;
    MemProtectScope& operator=(const MemProtectScope&) = delete;
};
