#include "vm/core/Domain.h"

#include <new>

#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kTableCapacity = 8;
constexpr uint32_t kMaxBases = 1u << 20;

}  // namespace

Domain* Domain::newDomain(ZvmCore* core, Domain* base) {
    zvm::GC* gc = core->gc();
    uint32_t baseCount = base != nullptr ? base->baseCount() + 1 : 1;
    if (baseCount > kMaxBases) zvm::GCHeap::signalObjectTooLarge();
    // The tables are made first, so no collection meets a domain without them.
    TraitsTable* named = TraitsTable::create(gc, kTableCapacity);
    TraitsTable* cache = TraitsTable::create(gc, kTableCapacity);
    ScriptTable* scripts = ScriptTable::create(gc, kTableCapacity);
    ScriptTable* scriptsCache = ScriptTable::create(gc, kTableCapacity);
    size_t bytes = sizeof(Domain) + sizeof(Domain*) * (baseCount - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    return ::new (memory) Domain(core, base, baseCount, named, cache, scripts, scriptsCache);
}

Domain::Domain(ZvmCore* core, Domain* base, uint32_t baseCount, TraitsTable* named, TraitsTable* cache,
               ScriptTable* scripts, ScriptTable* scriptsCache)
    : m_core(core), m_vectorKeys(core->gc()), m_vectorValues(core->gc()), m_baseCount(baseCount) {
    m_namedTraits = named;
    m_traitsCache = cache;
    m_namedScripts = scripts;
    m_scriptsCache = scriptsCache;
    zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_bases[0]), this);
    for (uint32_t i = 1; i < baseCount; ++i) {
        zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_bases[i]), base->base(i - 1));
    }
}

Domain::~Domain() {
    m_vectorKeys.destroy();
    m_vectorValues.destroy();
    for (uint32_t i = 0; i < m_baseCount; ++i) m_bases[i] = nullptr;
}

bool Domain::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    m_namedTraits.gcTrace(gc);
    m_traitsCache.gcTrace(gc);
    m_namedScripts.gcTrace(gc);
    m_scriptsCache.gcTrace(gc);
    m_vectorKeys.gcTrace(gc);
    m_vectorValues.gcTrace(gc);
    for (uint32_t i = 0; i < m_baseCount; ++i) gc->markItem(m_bases[i]);
    return false;
}

ClassClosure* Domain::getParameterizedType(ClassClosure* elementClass) const {
    if (elementClass == nullptr) return nullptr;
    uint32_t at = m_vectorKeys.indexOf(elementClass);
    return at == 0xFFFFFFFF ? nullptr : m_vectorValues.get(at);
}

void Domain::addParameterizedType(ClassClosure* elementClass, ClassClosure* vectorClass) {
    if (elementClass == nullptr || vectorClass == nullptr) return;
    // Pairs whose element class went away are dropped as new ones come.
    for (uint32_t i = m_vectorKeys.length(); i-- > 0;) {
        if (m_vectorKeys.get(i) == nullptr || m_vectorKeys.get(i) == elementClass) {
            m_vectorKeys.removeAt(i);
            m_vectorValues.removeAt(i);
        }
    }
    m_vectorKeys.add(elementClass);
    m_vectorValues.add(vectorClass);
}
