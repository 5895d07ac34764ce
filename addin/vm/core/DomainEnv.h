#pragma once
// The run-time environment of a domain for one toplevel: its parent environments (bases[0] is
// the environment itself), the scripts' bindings, and the domain memory that the fast memory
// instructions address. The memory's base and size are mirrored in a guard record kept apart
// from the environment; a disagreement means corrupted bookkeeping and stops the process.

#include <cstdint>

#include "vm/core/Lists.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class Domain;
class DomainMemoryProvider;
class HeapHashTable;
class Toplevel;
class ZvmCore;

class DomainEnv : public zvm::GCTraceableObject {
public:
    static constexpr uint32_t kDefaultMemorySize = 1024;

    // Joins the engine's live environments.
    static DomainEnv* newDomainEnv(ZvmCore* core, Domain* domain, DomainEnv* base);
    ~DomainEnv() override;
    DomainEnv(const DomainEnv&) = delete;
    DomainEnv& operator=(const DomainEnv&) = delete;

    ZvmCore* core() const { return m_core; }
    Domain* domain() const { return m_domain; }
    // Script record -> its binding, both stored tagged 7.
    HeapHashTable* scriptEnvs() const { return m_scriptEnvs; }
    uint32_t baseCount() const { return m_baseCount; }
    DomainEnv* base(uint32_t i) const { return m_bases[i]; }

    // The first toplevel up the chain, or null.
    Toplevel* toplevel() const;
    void setToplevel(Toplevel* toplevel) { zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_toplevel), toplevel); }

    // Checked against the guard record.
    uint8_t* memoryBase() const;
    uint32_t memorySize() const;
    DomainMemoryProvider* memoryProvider() const { return m_memoryProvider; }
    // Null returns to the default buffer; a provider that refuses leaves everything as it was.
    bool setMemoryProvider(DomainMemoryProvider* provider);
    // The provider's buffer moved or changed size.
    void notifyMemoryChanged(uint8_t* base, uint32_t size);

    // Where compiled code reads the memory and checks it against the guard record: the offsets
    // of the base, the size and the hidden guard address in the environment, the key that hides
    // that address, the offset of the base-and-size word in the record and the key in that word.
    struct CompiledAccess {
        int32_t baseOffset;
        int32_t sizeOffset;
        int32_t guardOffset;
        uint64_t guardAddressKey;
        int32_t baseAndSizeOffset;
        uint64_t baseKey;
    };
    static CompiledAccess compiledAccess();

    // Tests corrupt the guard to see the process stop.
    void corruptGuardForTesting();

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    struct Guard;
    DomainEnv(ZvmCore* core, Domain* domain, DomainEnv* base, uint32_t baseCount, HeapHashTable* scriptEnvs);
    Guard* guard() const;
    void checkGuard() const;
    void refreshGuard();

    ZvmCore* m_core;
    HeapHashTable* m_scriptEnvs = nullptr;
    Domain* m_domain = nullptr;
    Toplevel* m_toplevel = nullptr;
    uint8_t* m_defaultMemory = nullptr;
    uint8_t* m_memoryBase = nullptr;
    uint32_t m_memorySize = 0;
    uint64_t m_guard = 0;
    zvm::RCMember<DomainMemoryProvider> m_memoryProvider;
    uint32_t m_baseCount;
    DomainEnv* m_bases[1];
};

// The engine's weakly held list of live domain environments.
class LiveDomainEnvs : public zvm::GCTraceableObject {
public:
    explicit LiveDomainEnvs(zvm::GC* gc) : m_envs(gc, kInitialCapacity) {}
    WeakRefList<DomainEnv>& envs() { return m_envs; }
    bool gcTrace(zvm::GC* gc, size_t cursor) override {
        GCTraceableObject::gcTrace(gc, cursor);
        m_envs.gcTrace(gc);
        return false;
    }

private:
    static constexpr uint32_t kInitialCapacity = 1;
    WeakRefList<DomainEnv> m_envs;
};
