#pragma once
// An ABC pool bound to the code context it runs in: the context's domain environment, one
// method-environment slot per method of the pool and a cache of definition lookups with one slot
// per multiname. Both tables are traced in steps of 250 slots.

#include <cstdint>

#include "vm/memory/GCObject.h"

class AbcPool;
class DomainEnv;
class ExecContext;
class MethodBinding;
class ScriptObject;
class ZvmCore;

class DefinitionCache : public zvm::GCTraceableObject {
public:
    static constexpr uint32_t kTraceChunk = 250;

    // A count above 2^29 is an allocation too large for the heap.
    static DefinitionCache* create(zvm::GC* gc, uint32_t count);
    ~DefinitionCache() override;

    uint32_t count() const { return m_count; }
    // The global object found for multiname i, or null until the first lookup stores it.
    ScriptObject* get(uint32_t i) const { return m_slots[i]; }
    void set(uint32_t i, ScriptObject* global);
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    explicit DefinitionCache(uint32_t count) : m_count(count) {}
    uint32_t m_count;
    ScriptObject* m_slots[1];
};

class AbcScope : public zvm::GCTraceableObject {
public:
    static constexpr uint32_t kTraceChunk = 250;

    // Room for max(method count, 1) method slots, all empty. The context may be null (code
    // that runs outside any content).
    static AbcScope* create(AbcPool* pool, ExecContext* execContext);
    ~AbcScope() override;

    AbcPool* pool() const { return m_pool; }
    DomainEnv* domainEnv() const { return m_domainEnv; }
    ExecContext* execContext() const { return m_execContext; }
    ZvmCore* core() const { return m_core; }
    DefinitionCache* definitionCache() const { return m_definitionCache; }
    uint32_t methodCount() const { return m_methodCount; }
    MethodBinding* methodEnv(uint32_t i) const { return m_methodEnvs[i]; }
    void setMethodEnv(uint32_t i, MethodBinding* env);

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    AbcScope(AbcPool* pool, ExecContext* execContext, uint32_t methodCount);

    AbcPool* m_pool;
    DomainEnv* m_domainEnv;
    // Owned by the host that made the content; not a collected object here.
    ExecContext* m_execContext;
    // Not traced: the engine outlives what its collector holds, or withdraws first.
    ZvmCore* m_core;
    DefinitionCache* m_definitionCache = nullptr;
    uint32_t m_methodCount;
    MethodBinding* m_methodEnvs[1];
};
