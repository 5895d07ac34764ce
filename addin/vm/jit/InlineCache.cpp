// The pool's store of cache records.
#include "vm/jit/InlineCache.h"

#include "vm/core/ZvmCore.h"
#include "vm/lir/HelperSignature.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCBlockHeader.h"

#include <new>

BindingCacheStore::BindingCacheStore(AbcPool* pool) : m_pool(pool), m_watch(pool->core()->gc(), this) {}

BindingCacheStore* BindingCacheStore::forPool(AbcPool* pool) {
    if (auto* store = static_cast<BindingCacheStore*>(pool->bindingCacheOwner())) return store;
    auto* store = new BindingCacheStore(pool);
    pool->setBindingCacheOwner(store);
    return store;
}

void* BindingCacheStore::allocate(size_t bytes) {
    bytes = (bytes + 7) & ~size_t{7};
    if (m_used + bytes > kBlockBytes) {
        m_blocks.emplace_back(new uint64_t[kBlockBytes / sizeof(uint64_t)]);
        m_used = 0;
    }
    void* at = reinterpret_cast<uint8_t*>(m_blocks.back().get()) + m_used;
    m_used += bytes;
    return at;
}

template <class Record>
Record* BindingCacheStore::cacheFor(InlineCacheList& list, const Multiname* name, void* miss) {
    // Sites of one method with the same parsed name share the record.
    for (PropertyCacheWords* r : list.records) {
        if (r->name == name) return static_cast<Record*>(r);
    }
    static_assert(sizeof(Record) <= kBlockBytes);
    auto* record = new (allocate(sizeof(Record))) Record();
    record->name = name;
    record->handler = miss;
    record->link.next = m_pool->bindingCaches();
    m_pool->setBindingCaches(&record->link);
    ++m_count;
    m_records.push_back(record);
    list.records.push_back(record);
    return record;
}

PropertyCallCache* BindingCacheStore::callCacheFor(InlineCacheList& list, const Multiname* name) {
    return cacheFor<PropertyCallCache>(list, name, reinterpret_cast<void*>(&inline_cache::callMiss));
}
PropertyGetCache* BindingCacheStore::getCacheFor(InlineCacheList& list, const Multiname* name) {
    return cacheFor<PropertyGetCache>(list, name, reinterpret_cast<void*>(&inline_cache::getMiss));
}
PropertySetCache* BindingCacheStore::setCacheFor(InlineCacheList& list, const Multiname* name) {
    return cacheFor<PropertySetCache>(list, name, reinterpret_cast<void*>(&inline_cache::setMiss));
}

void BindingCacheStore::flush() {
    for (BindingCacheNode* node = m_pool->bindingCaches(); node != nullptr; node = node->next) node->cached = nullptr;
}

void BindingCacheStore::clearDyingKeys(zvm::GC* gc) {
    for (PropertyCacheWords* record : m_records) {
        // Keys of primitive receivers are atom tags, not objects.
        if (record->key() <= kAtomTagMask) continue;
        if ((*gc->markByte(record->link.cached) & (zvm::kMark | zvm::kQueued)) == 0) record->setKey(0);
    }
}

const HelperSignature InlineCacheCalls::call = HelperSignature::indirect(
    static_cast<Atom (*)(void*, PropertyCallCache*, Atom, int32_t, Atom*, MethodBinding*)>(nullptr));
const HelperSignature InlineCacheCalls::get =
    HelperSignature::indirect(static_cast<Atom (*)(void*, PropertyGetCache*, MethodBinding*, Atom)>(nullptr));
const HelperSignature InlineCacheCalls::set =
    HelperSignature::indirect(static_cast<void (*)(void*, PropertySetCache*, Atom, Atom, MethodBinding*)>(nullptr));
