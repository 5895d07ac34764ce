#pragma once

#include <cstdint>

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

// One collector (a player's or a worker's).
class GC {
public:
    explicit GC(const GCConfig& config) : m_config(config) {}
    virtual ~GC() = default;
    const GCConfig& config() const { return m_config; }

private:
    GCConfig m_config;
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
