#include "vm/core/ClassTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "vm/core/AbcPool.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/DomainManager.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

namespace {

[[noreturn]] void stop(uint32_t index) {
    std::fprintf(stderr, "error: builtin class %u does not exist\n", index);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

ClassTable::ClassTable(Toplevel* toplevel, ScriptBinding* script, uint32_t count) : m_count(count) {
    m_toplevel = toplevel;
    m_script = script;
}

ClassTable* ClassTable::create(zvm::GC* gc, Toplevel* toplevel, ScriptBinding* script, uint32_t count) {
    size_t bytes = sizeof(ClassTable) + sizeof(ClassClosure*) * (std::max<uint32_t>(count, 1) - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    return ::new (memory) ClassTable(toplevel, script, count);
}

ClassTable::~ClassTable() {
    for (uint32_t i = 0; i < m_count; ++i) zvm::GC::clearRCSlot(reinterpret_cast<void**>(&m_classes[i]));
    m_toplevel = nullptr;
    m_script = nullptr;
}

ClassClosure* ClassTable::getClass(uint32_t index) {
    if (index >= m_count) stop(index);
    if (m_classes[index] != nullptr) return m_classes[index];
    ScriptBinding* script = m_script;
    AbcPool* pool = script->method()->pool();
    if (pool == nullptr || index >= pool->classes().length()) stop(index);
    Traits* itraits = pool->classes().get(index)->itraits();
    Multiname name(itraits->ns(), BuiltinTraits::libraryName(itraits->core(), itraits));
    ZvmObject* global = script->global();
    if (global == nullptr) stop(index);
    ClassClosure* cls = classOn(global, &name);
    if (cls == nullptr) {
        // A library of several source files has a script, and a global object, per file: the
        // class is on the global of the script that defines it. The lookup does not throw, as
        // this table makes the error classes themselves.
        MethodBinding* owner = script->abcScope() != nullptr
                                   ? DomainManager(script->core()).findScriptEnvInScope(script->abcScope(), name)
                                   : nullptr;
        auto* ownerScript = DomainManager::isAmbiguous(owner) ? nullptr : dynamic_cast<ScriptBinding*>(owner);
        if (ownerScript != nullptr && ownerScript != script) cls = classOn(ownerScript->ensureInitialized(), &name);
    }
    if (cls == nullptr) stop(index);
    setClassIfAbsent(index, cls);
    return cls;
}

ClassClosure* ClassTable::classOn(ZvmObject* global, const Multiname* name) {
    if (global == nullptr || m_toplevel->getBinding(global->traits(), name) == 0) return nullptr;
    Atom value = m_toplevel->getProperty(global->toAtom(), name, global->vtable());
    return atomKind(value) == kObjectType && !atomIsNull(value)
               ? static_cast<ZvmObject*>(atomPtr(value))->asClassClosure()
               : nullptr;
}

void ClassTable::setClassIfAbsent(uint32_t index, ClassClosure* cls) {
    if (index >= m_count || m_classes[index] != nullptr) return;
    zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(&m_classes[index]), cls);
}

bool ClassTable::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    m_toplevel.gcTrace(gc);
    m_script.gcTrace(gc);
    for (uint32_t i = 0; i < m_count; ++i) gc->markItem(m_classes[i]);
    return false;
}
