#pragma once

#include <vector>

#include "core/lcexchangedata/LcExchangeData.h"

// A block in plain memory with a lock that only counts and a lock time the test sets.
class MemoryExchange : public LcExchangeData {
public:
    MemoryExchange() : m_bytes(kBlockSize, 0xEE) {
        InitialiseBlock(m_bytes.data());
        SetBlock(m_bytes.data());
    }
    int32_t LcdLock() override {
        ++m_outerLocks;
        return ++m_depth;
    }
    int32_t LcdUnlock() override { return --m_depth; }
    uint32_t LcdGetLockTime() override { return m_time; }
    uint32_t LcdGetMessageTimeout() override { return kMessageTimeoutTicks; }
    void LcdDestroy() override {}

    uint8_t* bytes() { return m_bytes.data(); }
    uint32_t m_time = 1000;
    int32_t m_depth = 0;
    int m_outerLocks = 0;

private:
    std::vector<uint8_t> m_bytes;
};
