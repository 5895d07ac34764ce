#pragma once
// An application domain: the classes and scripts that files loaded into it define, the caches of
// those found in its bases, the applied vector classes by element class, and its chain of bases
// (bases[0] is the domain itself, then its parent and so on to the root).

#include <cstdint>

#include "vm/core/Lists.h"
#include "vm/core/MultinameTable.h"
#include "vm/memory/GCObject.h"

class ClassClosure;
class MethodInfo;
class Traits;
class ZvmCore;

class Domain : public zvm::GCTraceableObject {
public:
    static Domain* newDomain(ZvmCore* core, Domain* base);
    ~Domain() override;
    Domain(const Domain&) = delete;
    Domain& operator=(const Domain&) = delete;

    ZvmCore* core() const { return m_core; }
    TraitsTable* namedTraits() const { return m_namedTraits; }
    TraitsTable* traitsCache() const { return m_traitsCache; }
    ScriptTable* namedScripts() const { return m_namedScripts; }
    ScriptTable* scriptsCache() const { return m_scriptsCache; }
    uint32_t baseCount() const { return m_baseCount; }
    Domain* base(uint32_t i) const { return m_bases[i]; }

    // The applied vector class made for an element class, or null (also once it was collected).
    ClassClosure* getParameterizedType(ClassClosure* elementClass) const;
    // Neither side keeps the other alive; null on either side is ignored.
    void addParameterizedType(ClassClosure* elementClass, ClassClosure* vectorClass);

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    Domain(ZvmCore* core, Domain* base, uint32_t baseCount, TraitsTable* named, TraitsTable* cache,
           ScriptTable* scripts, ScriptTable* scriptsCache);

    ZvmCore* m_core;
    zvm::GCMember<TraitsTable> m_namedTraits;
    zvm::GCMember<TraitsTable> m_traitsCache;
    zvm::GCMember<ScriptTable> m_namedScripts;
    zvm::GCMember<ScriptTable> m_scriptsCache;
    // Element classes and their vector classes, both weakly held, pair by pair.
    WeakRefList<ClassClosure> m_vectorKeys;
    WeakRefList<ClassClosure> m_vectorValues;
    uint32_t m_baseCount;
    Domain* m_bases[1];
};
