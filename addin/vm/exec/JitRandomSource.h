#pragma once
// Random values for the compiler's hardening: a VM generator for values in a range, and a pool of
// 64 values from the system's random source, refilled when used up.

#include <cstdint>

#include "vm/core/RandomState.h"

class JitRandomSource {
public:
    static constexpr int32_t kPoolSize = 64;

    explicit JitRandomSource(uint32_t seed);
    virtual ~JitRandomSource();
    JitRandomSource(const JitRandomSource&) = delete;
    JitRandomSource& operator=(const JitRandomSource&) = delete;

    // In [0, n); 0 for n of at most 0.
    virtual int32_t nextInRange(int32_t n);
    // The process stops when the system's random source cannot be read.
    virtual uint32_t nextPooled();

private:
    RandomState m_state;
    int32_t m_poolIndex = kPoolSize;
    uint32_t m_pool[kPoolSize] = {};
};
