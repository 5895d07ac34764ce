#include "core/sobject/PurgeableCache.h"

#include "platform/PlayerTrace.h"

PurgeableCacheEntry::~PurgeableCacheEntry() { Unlink(); }

void PurgeableCacheEntry::Touch(PurgeableCache* cache) {
    if (cache == nullptr) return;
    if (m_linked && m_cache != cache) Unlink();
    m_cache = cache;
    if (!m_linked) {
        m_linked = true;
        cache->m_total += m_size;
        if (m_category >= 0 && m_category < PurgeableCache::kCategories) cache->m_bytes[m_category] += m_size;
    } else {
        cache->Remove(this);
    }
    cache->Link(this);
}

void PurgeableCacheEntry::Unlink() {
    if (!m_linked) return;
    PurgeableCache* cache = m_cache;
    cache->Remove(this);
    cache->m_total -= m_size;
    if (m_category >= 0 && m_category < PurgeableCache::kCategories) cache->m_bytes[m_category] -= m_size;
    m_linked = false;
}

PurgeableCache::~PurgeableCache() {
    while (m_head != nullptr) {
        PurgeableCacheEntry* e = m_head;
        e->Unlink();
        e->m_cache = nullptr;
    }
}

void PurgeableCache::Link(PurgeableCacheEntry* e) {
    e->m_prev = nullptr;
    e->m_next = m_head;
    if (m_head != nullptr) m_head->m_prev = e;
    m_head = e;
    if (m_tail == nullptr) m_tail = e;
}

void PurgeableCache::Remove(PurgeableCacheEntry* e) {
    if (e->m_prev != nullptr)
        e->m_prev->m_next = e->m_next;
    else
        m_head = e->m_next;
    if (e->m_next != nullptr)
        e->m_next->m_prev = e->m_prev;
    else
        m_tail = e->m_prev;
    e->m_prev = e->m_next = nullptr;
}

void PurgeableCache::MarkUsed(PurgeableCacheEntry* entry) {
    if (entry == nullptr) return;
    if (entry->m_stamp > m_useCount) ZORVEL_ASSERT_FAILED();
    entry->Touch(this);
    entry->m_stamp = m_useCount;
}

int64_t PurgeableCache::CategoryBytes(int32_t category) const {
    return category >= 0 && category < kCategories ? m_bytes[category] : 0;
}

void PurgeableCache::PurgeAll() {
    const int64_t limit = m_limit;
    m_limit = 0;
    MakeRoom(0, nullptr);
    m_limit = limit;
}

bool PurgeableCache::MakeRoom(int64_t bytes, const PurgeableCacheEntry* keep) {
    PurgeableCacheEntry* e = m_tail;
    while (m_total + bytes > m_limit && e != nullptr) {
        PurgeableCacheEntry* older = e->m_prev;
        if (e != keep && e->CanPurge()) {
            // A purged entry counts nothing until it is touched again.
            e->Purge();
            e->Unlink();
        }
        e = older;
    }
    return m_total + bytes <= m_limit;
}
