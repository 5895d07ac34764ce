#pragma once
// The least of a loaded ABC pool that the engine needs: whether it is the builtin library, its API
// version index, its binding caches and the notice that it dies. The loader gives it the rest.

#include <cstdint>

#include "vm/memory/GCObject.h"

class ZvmCore;

// A cache cell of compiled code; its first word is cleared when bindings go stale.
struct BindingCacheNode {
    void* cached = nullptr;
    BindingCacheNode* next = nullptr;
};

class AbcPool : public zvm::GCTraceableObject {
public:
    // Registers the pool with the engine's live pools.
    AbcPool(ZvmCore* core, bool builtin, int32_t apiVersion);

    bool isBuiltin() const { return m_builtin; }
    int32_t apiVersion() const { return m_apiVersion; }
    // The engine found the pool unmarked in a collection: it is swept next.
    void dying() { m_dying = true; }
    bool isDying() const { return m_dying; }
    // Nodes the owner keeps outside the collected heap.
    BindingCacheNode* bindingCaches() const { return m_bindingCaches; }
    void setBindingCaches(BindingCacheNode* head) { m_bindingCaches = head; }

#define ABCPOOL_FIELDS(F)                                                                                              \
    F(bool, m_builtin)                                                                                                 \
    F(bool, m_dying)                                                                                                   \
    F(int32_t, m_apiVersion)                                                                                           \
    F(BindingCacheNode*, m_bindingCaches)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, ABCPOOL_FIELDS)
#undef ABCPOOL_FIELDS
};
