#include "vm/core/KeepAliveCache.h"

#include <chrono>

KeepAliveCache::KeepAliveCache(uint32_t limit, zvm::GC* gc)
    : m_gc(gc), m_count(0), m_limit(limit == 0 ? kNoLimit : limit), m_random(0) {}

KeepAliveCache::~KeepAliveCache() {
    // In the sweep the chain's items die with the cache and may be finalized already.
    if (zvm::GC::GetGC(this)->isSweeping()) {
        m_head = nullptr;
        m_count = 0;
        return;
    }
    flush();
}

uint32_t KeepAliveCache::nextIntBelow(uint32_t bound) {
    if (m_random == 0) {
        auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        m_random = ticks | 1;
    }
    // xorshift64*
    m_random ^= m_random >> 12;
    m_random ^= m_random << 25;
    m_random ^= m_random >> 27;
    uint64_t r = m_random * 0x2545F4914F6CDD1Dull;
    return static_cast<uint32_t>(((r >> 32) * bound) >> 32);
}

KeepAliveItem* KeepAliveCache::add(KeepAliveItem* item) {
    KeepAliveItem* victim = nullptr;
    if (m_count >= m_limit && m_count > 0) {
        uint32_t k = nextIntBelow(m_count);
        if (k == 0) {
            victim = m_head;
            m_head = victim->m_link.get();
        } else {
            KeepAliveItem* before = m_head;
            for (uint32_t i = 1; i < k; ++i) before = before->m_link;
            victim = before->m_link;
            before->m_link = victim->m_link.get();
        }
        victim->m_link = nullptr;
        --m_count;
    }
    item->m_link = m_head.get();
    m_head = item;
    ++m_count;
    return victim;
}

void KeepAliveCache::setLimit(uint32_t limit) {
    flush();
    m_limit = limit == 0 ? kNoLimit : limit;
}

void KeepAliveCache::flush() {
    KeepAliveItem* item = m_head;
    m_head = nullptr;
    while (item != nullptr) {
        KeepAliveItem* next = item->m_link;
        item->m_link = nullptr;
        item = next;
    }
    m_count = 0;
}
