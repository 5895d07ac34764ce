#include "vm/core/DomainEnv.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>

#include "vm/core/Domain.h"
#include "vm/core/DomainMemoryProvider.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

// Four words, each hidden by a process-wide value: the default buffer, the base, the size, and
// base and size together.
struct DomainEnv::Guard {
    uint64_t defaultMemory;
    uint64_t base;
    uint64_t size;
    uint64_t baseAndSize;
};

namespace {

constexpr uint32_t kMaxBases = 1u << 20;
constexpr int32_t kScriptEnvsCapacity = 2;
// MemoryError's id when an environment's bookkeeping cannot be allocated.
constexpr int32_t kOutOfMemory = 1000;

struct GuardKeys {
    uint64_t a;
    uint64_t b;
    uint64_t address;
};

const GuardKeys& guardKeys() {
    static const GuardKeys keys = [] {
        std::random_device device;
        auto draw = [&] { return (uint64_t{device()} << 32) ^ device(); };
        return GuardKeys{draw(), draw(), draw()};
    }();
    return keys;
}

zvm::FixedMalloc* domainSlice() { return zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kDomainSlice); }

[[noreturn]] void guardCorrupted() {
    std::fprintf(stderr, "error: domain memory bookkeeping is corrupted\n");
    std::abort();
}

uint64_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

DomainEnv* DomainEnv::newDomainEnv(ZvmCore* core, Domain* domain, DomainEnv* base) {
    zvm::GC* gc = core->gc();
    uint32_t baseCount = base != nullptr ? base->baseCount() + 1 : 1;
    if (baseCount > kMaxBases) zvm::GCHeap::signalObjectTooLarge();
    auto* scriptEnvs = new (gc) HeapHashTable(kScriptEnvsCapacity);
    size_t bytes = sizeof(DomainEnv) + sizeof(DomainEnv*) * (baseCount - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    auto* env = ::new (memory) DomainEnv(core, domain, base, baseCount, scriptEnvs);
    core->domainEnvs().add(env);
    return env;
}

DomainEnv::DomainEnv(ZvmCore* core, Domain* domain, DomainEnv* base, uint32_t baseCount, HeapHashTable* scriptEnvs)
    : m_core(core), m_baseCount(baseCount) {
    zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_scriptEnvs), scriptEnvs);
    zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_domain), domain);
    m_defaultMemory = static_cast<uint8_t*>(domainSlice()->alloc(kDefaultMemorySize, zvm::FixedMalloc::kZero));
    m_memoryBase = m_defaultMemory;
    m_memorySize = kDefaultMemorySize;
    auto* record =
        static_cast<Guard*>(domainSlice()->alloc(sizeof(Guard), zvm::FixedMalloc::kZero | zvm::FixedMalloc::kMayFail));
    if (record == nullptr) {
        // The environment is not listed yet and is never used: it goes with the next sweep, and
        // its destructor frees only the default buffer. Without a toplevel up the chain there is
        // no one to throw to, and the heap's own out-of-memory abort follows.
        Toplevel* thrower = base != nullptr ? base->toplevel() : nullptr;
        if (thrower != nullptr) thrower->throwErrorClass30(kOutOfMemory);
        record = static_cast<Guard*>(domainSlice()->alloc(sizeof(Guard), zvm::FixedMalloc::kZero));
    }
    m_guard = word(record) ^ guardKeys().address;
    record->defaultMemory = word(m_defaultMemory) ^ guardKeys().a;
    refreshGuard();
    zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_bases[0]), this);
    for (uint32_t i = 1; i < baseCount; ++i) {
        zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_bases[i]), base->base(i - 1));
    }
}

DomainEnv::~DomainEnv() {
    if (m_memoryProvider != nullptr) m_memoryProvider->removeSubscriber(this);
    m_memoryProvider = nullptr;
    domainSlice()->free(m_defaultMemory);
    if (m_guard != 0) domainSlice()->free(guard());
    m_defaultMemory = m_memoryBase = nullptr;
    m_guard = 0;
    m_scriptEnvs = nullptr;
    m_domain = nullptr;
    m_toplevel = nullptr;
    for (uint32_t i = 0; i < m_baseCount; ++i) m_bases[i] = nullptr;
}

bool DomainEnv::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    gc->markItem(m_scriptEnvs);
    gc->markItem(m_domain);
    gc->markItem(m_toplevel);
    m_memoryProvider.gcTrace(gc);
    for (uint32_t i = 0; i < m_baseCount; ++i) gc->markItem(m_bases[i]);
    return false;
}

Toplevel* DomainEnv::toplevel() const {
    for (uint32_t i = 0; i < m_baseCount; ++i) {
        if (m_bases[i]->m_toplevel != nullptr) return m_bases[i]->m_toplevel;
    }
    return nullptr;
}

DomainEnv::Guard* DomainEnv::guard() const { return reinterpret_cast<Guard*>(m_guard ^ guardKeys().address); }

void DomainEnv::checkGuard() const {
    const Guard* g = guard();
    const GuardKeys& keys = guardKeys();
    if (g->defaultMemory != (word(m_defaultMemory) ^ keys.a) || g->base != (word(m_memoryBase) ^ keys.a) ||
        g->size != (m_memorySize ^ keys.b) || g->baseAndSize != (word(m_memoryBase) ^ keys.a ^ m_memorySize)) {
        guardCorrupted();
    }
}

void DomainEnv::refreshGuard() {
    Guard* g = guard();
    g->base = word(m_memoryBase) ^ guardKeys().a;
    g->size = m_memorySize ^ guardKeys().b;
    g->baseAndSize = word(m_memoryBase) ^ guardKeys().a ^ m_memorySize;
}

DomainEnv::CompiledAccess DomainEnv::compiledAccess() {
    // The fields' places do not depend on the object; the class only has a vtable before them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return CompiledAccess{static_cast<int32_t>(offsetof(DomainEnv, m_memoryBase)),
                          static_cast<int32_t>(offsetof(DomainEnv, m_memorySize)),
                          static_cast<int32_t>(offsetof(DomainEnv, m_guard)),
                          guardKeys().address,
                          static_cast<int32_t>(offsetof(Guard, baseAndSize)),
                          guardKeys().a};
#pragma GCC diagnostic pop
}

uint8_t* DomainEnv::memoryBase() const {
    checkGuard();
    return m_memoryBase;
}

uint32_t DomainEnv::memorySize() const {
    checkGuard();
    return m_memorySize;
}

bool DomainEnv::setMemoryProvider(DomainMemoryProvider* provider) {
    DomainMemoryProvider* old = m_memoryProvider;
    if (provider == old) return true;
    if (provider == nullptr) {
        m_memoryProvider = nullptr;
        if (old != nullptr) old->removeSubscriber(this);
        notifyMemoryChanged(m_defaultMemory, kDefaultMemorySize);
        return true;
    }
    // The provider reports its buffer as it accepts, so it is stored first; a refusal undoes it.
    m_memoryProvider = provider;
    if (!provider->addSubscriber(this)) {
        m_memoryProvider = old;
        return false;
    }
    if (old != nullptr) old->removeSubscriber(this);
    return true;
}

void DomainEnv::notifyMemoryChanged(uint8_t* base, uint32_t size) {
    if (guard()->defaultMemory != (word(m_defaultMemory) ^ guardKeys().a)) guardCorrupted();
    if (size < kDefaultMemorySize || base == nullptr) {
        base = m_defaultMemory;
        size = kDefaultMemorySize;
    }
    m_memoryBase = base;
    m_memorySize = size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
                       ? static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
                       : size;
    refreshGuard();
    CoreTelemetrySink* sink = m_core->telemetrySink();
    if (sink != nullptr && sink->isActive()) {
        char kib[16];
        std::snprintf(kib, sizeof kib, "%u", m_memorySize >> 10);
        sink->recordText(".mem.bytearray.vomrak", kib);
    }
}

void DomainEnv::corruptGuardForTesting() { guard()->size ^= 1; }
