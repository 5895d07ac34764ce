#pragma once
// The per-site caches of compiled property access by a fixed name. Each record remembers the last
// receiver kind seen (its VTable, or the atom tag of a primitive) and the handler specialised for
// it; compiled code calls the record's handler, and a handler whose key does not match the
// receiver goes to the kind's miss handler, which resolves the binding again and re-specialises.
#include "vm/core/AbcPool.h"
#include "vm/core/Atom.h"
#include "vm/memory/GCRoot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class MethodBinding;
class Multiname;

// The words every record starts with. The first two are the pool's BindingCacheNode, so the
// engine clears the keys when bindings go stale.
struct PropertyCacheWords {
    BindingCacheNode link;            // link.cached: the key (VTable pointer or atom tag; 0 matches nothing)
    uintptr_t data = 0;               // method environment, or the slot's byte offset
    const Multiname* name = nullptr;  // the pool's parsed multiname, not owned
    void* handler = nullptr;          // what compiled code calls

    uintptr_t key() const { return reinterpret_cast<uintptr_t>(link.cached); }
    void setKey(uintptr_t k) { link.cached = reinterpret_cast<void*>(k); }
};

// callproperty and callpropvoid; argv[0] is the receiver's slot, the arguments from 1.
struct PropertyCallCache : PropertyCacheWords {
    using Handler = Atom (*)(PropertyCallCache*, Atom receiver, int32_t argc, Atom* argv, MethodBinding* env);
};
// getproperty.
struct PropertyGetCache : PropertyCacheWords {
    using Handler = Atom (*)(PropertyGetCache*, MethodBinding* env, Atom receiver);
};
// setproperty.
struct PropertySetCache : PropertyCacheWords {
    using Handler = void (*)(PropertySetCache*, Atom receiver, Atom value, MethodBinding* env);
    // A class-typed slot's declared Traits, or the collector for an Object-typed atom slot.
    void* slotTypeOrGC = nullptr;
};

// The offset of the handler word, which compiled code loads.
inline constexpr int32_t kPropertyCacheHandlerOffset = static_cast<int32_t>(offsetof(PropertyCacheWords, handler));

// A translated method's records of one kind, so that its sites of one name share a record.
struct InlineCacheList {
    std::vector<PropertyCacheWords*> records;
};

// The records of one pool: allocated from blocks the store owns, listed in the pool's cache list.
// Kept by the pool (BindingCacheOwner) and deleted with it; records are never freed one by one.
// A key's VTable may die while the pool lives (a class made again at run time, a catch scope's
// or a closure's activation table), and a new VTable may then take its address: before each
// sweep the store clears the keys whose VTable the collector is about to free.
class BindingCacheStore : public BindingCacheOwner {
public:
    explicit BindingCacheStore(AbcPool* pool);
    ~BindingCacheStore() override = default;
    BindingCacheStore(const BindingCacheStore&) = delete;
    BindingCacheStore& operator=(const BindingCacheStore&) = delete;

    // The pool's store, made on first request.
    static BindingCacheStore* forPool(AbcPool* pool);

    // The method's record of that kind for the name: the one already in the list, else a new
    // cleared one with the kind's miss handler.
    PropertyCallCache* callCacheFor(InlineCacheList& list, const Multiname* name);
    PropertyGetCache* getCacheFor(InlineCacheList& list, const Multiname* name);
    PropertySetCache* setCacheFor(InlineCacheList& list, const Multiname* name);

    // Clears every key: each site misses once more.
    void flush();
    // Clears the keys whose VTable no mark of the collector reached.
    void clearDyingKeys(zvm::GC* gc);
    size_t recordCount() const { return m_count; }

    static constexpr size_t kBlockBytes = 4096;

private:
    template <class Record>
    Record* cacheFor(InlineCacheList& list, const Multiname* name, void* miss);
    void* allocate(size_t bytes);

    class KeyWatch : public zvm::GCCallback {
    public:
        KeyWatch(zvm::GC* gc, BindingCacheStore* store) : zvm::GCCallback(gc), m_store(store) {}
        void presweep() override { m_store->clearDyingKeys(gc()); }

    private:
        BindingCacheStore* m_store;
    };

    AbcPool* m_pool;
    std::vector<std::unique_ptr<uint64_t[]>> m_blocks;
    std::vector<PropertyCacheWords*> m_records;  // this store's, of every kind
    size_t m_used = kBlockBytes;                 // bytes taken from the last block
    size_t m_count = 0;
    KeyWatch m_watch;  // last: it leaves the collector's list before the records go
};

// The handlers compiled code starts with; exposed for tests that check a record's state.
namespace inline_cache {
Atom callMiss(PropertyCallCache* cache, Atom receiver, int32_t argc, Atom* argv, MethodBinding* env);
Atom getMiss(PropertyGetCache* cache, MethodBinding* env, Atom receiver);
void setMiss(PropertySetCache* cache, Atom receiver, Atom value, MethodBinding* env);
}  // namespace inline_cache

// The records of the indirect calls compiled code makes: the first argument is the handler
// loaded from the record.
struct HelperSignature;
struct InlineCacheCalls {
    static const HelperSignature call;
    static const HelperSignature get;
    static const HelperSignature set;
};
