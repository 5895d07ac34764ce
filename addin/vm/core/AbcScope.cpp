#include "vm/core/AbcScope.h"

#include <algorithm>
#include <new>

#include "vm/core/AbcPool.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr uint32_t kMaxSlots = 1u << 29;

// Marks slots [250 k, 250 k + 249] of a table; true while slots remain after them.
template <class T>
bool traceChunk(zvm::GC* gc, T* const* slots, uint32_t count, size_t cursor, uint32_t chunk) {
    size_t start = cursor * chunk;
    if (start >= count) return false;
    size_t end = std::min<size_t>(start + chunk, count);
    for (size_t i = start; i < end; ++i) gc->markItem(slots[i]);
    return end < count;
}

}  // namespace

DefinitionCache* DefinitionCache::create(zvm::GC* gc, uint32_t count) {
    if (count > kMaxSlots) zvm::GCHeap::signalObjectTooLarge();
    size_t bytes = sizeof(DefinitionCache) + sizeof(ScriptObject*) * (std::max<uint32_t>(count, 1) - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    return ::new (memory) DefinitionCache(count);
}

DefinitionCache::~DefinitionCache() {
    for (uint32_t i = 0; i < m_count; ++i) zvm::GC::clearRCSlot(reinterpret_cast<void**>(&m_slots[i]));
}

// Global objects are counted: the cache holds a reference on each, so that the zero-count reap
// never frees one the cache still names.
void DefinitionCache::set(uint32_t i, ScriptObject* global) {
    zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(&m_slots[i]), global);
}

bool DefinitionCache::gcTrace(zvm::GC* gc, size_t cursor) {
    if (cursor == 0) GCTraceableObject::gcTrace(gc, cursor);
    return traceChunk(gc, m_slots, m_count, cursor, kTraceChunk);
}

AbcScope::AbcScope(AbcPool* pool, ExecContext* execContext, uint32_t methodCount)
    : m_pool(pool), m_domainEnv(execContext != nullptr ? execContext->domainEnv : nullptr), m_execContext(execContext),
      m_core(pool->core()), m_methodCount(methodCount) {}

AbcScope* AbcScope::create(AbcPool* pool, ExecContext* execContext) {
    zvm::GC* gc = pool->core()->gc();
    uint32_t methods = pool->methods().length();
    if (methods > kMaxSlots) zvm::GCHeap::signalObjectTooLarge();
    // The cache is made first, so no collection meets a scope without it.
    DefinitionCache* cache = DefinitionCache::create(gc, pool->multinameCount());
    size_t bytes = sizeof(AbcScope) + sizeof(MethodBinding*) * (std::max<uint32_t>(methods, 1) - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    auto* scope = ::new (memory) AbcScope(pool, execContext, methods);
    zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&scope->m_definitionCache), cache);
    return scope;
}

AbcScope::~AbcScope() {
    // An engine that is gone has withdrawn from its collector: then there is no one to tell.
    if (coreOf(zvm::GC::GetGC(this)) == m_core) m_core->requestBindingCacheFlush();
    m_definitionCache = nullptr;
}

void AbcScope::setMethodEnv(uint32_t i, MethodBinding* env) {
    zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_methodEnvs[i]), env);
}

bool AbcScope::gcTrace(zvm::GC* gc, size_t cursor) {
    if (cursor == 0) {
        GCTraceableObject::gcTrace(gc, cursor);
        gc->markItem(m_domainEnv);
        gc->markItem(m_definitionCache);
        gc->markItem(m_pool);
    }
    return traceChunk(gc, m_methodEnvs, m_methodCount, cursor, kTraceChunk);
}
