#pragma once
// Strong holders for derived tables that their owners keep only weakly (bindings, metadata,
// signatures): the most recently built items stay alive, a random one is evicted when the cache
// is full. Items are chained through their first field.

#include <cstdint>

#include "vm/memory/GCObject.h"

// The base of anything a KeepAliveCache holds: its first field is the chain link.
class KeepAliveItem : public zvm::GCTraceableObject {
public:
#define KEEP_ALIVE_ITEM_FIELDS(F) F(zvm::GCMember<KeepAliveItem>, m_link)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, KEEP_ALIVE_ITEM_FIELDS)
#undef KEEP_ALIVE_ITEM_FIELDS
};

class KeepAliveCache : public zvm::GCTraceableObject {
public:
    static constexpr uint32_t kNoLimit = 0xFFFFFFFF;

    // A limit of 0 means no limit.
    KeepAliveCache(uint32_t limit, zvm::GC* gc);
    ~KeepAliveCache() override;
    KeepAliveCache(const KeepAliveCache&) = delete;
    KeepAliveCache& operator=(const KeepAliveCache&) = delete;

    // Puts item first, evicting a random item when full; answers the evicted one or null.
    KeepAliveItem* add(KeepAliveItem* item);
    // Empties the cache, then sets the limit (0: none).
    void setLimit(uint32_t limit);
    void flush();

    uint32_t count() const { return m_count; }
    uint32_t limit() const { return m_limit; }
    KeepAliveItem* head() const { return m_head; }

private:
    // A number in [0, bound); the generator seeds itself from the clock on first use.
    uint32_t nextIntBelow(uint32_t bound);

#define KEEP_ALIVE_CACHE_FIELDS(F)                                                                                     \
    F(zvm::GC*, m_gc)                                                                                                  \
    F(zvm::GCMember<KeepAliveItem>, m_head)                                                                            \
    F(uint32_t, m_count)                                                                                               \
    F(uint32_t, m_limit)                                                                                               \
    F(uint64_t, m_random)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, KEEP_ALIVE_CACHE_FIELDS)
#undef KEEP_ALIVE_CACHE_FIELDS
};
