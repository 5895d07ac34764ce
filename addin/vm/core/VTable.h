#pragma once
// The run-time method table of one class side or instance side: the type, its toplevel, the
// initializer's binding, the base table, the instance table of a class side, the routine that
// allocates instances, and one method binding per dispatch id. Tables are made unlinked; linking
// binds the methods in the scope chain the class was defined in, sharing the base's bindings of
// the methods a subclass does not override.

#include <cstdint>

#include "vm/memory/GCObject.h"

class ClassClosure;
class MethodBinding;
class ScopeChain;
class Toplevel;
class Traits;
class ZvmObject;

class VTable : public zvm::GCTraceableObject {
public:
    // Allocates a new instance for a class object (null for the routine of a class side).
    using CreateInstanceProc = ZvmObject* (*)(ClassClosure* cls);

    // Room for every dispatch id of the type's bindings; the type must have its bindings.
    static VTable* create(Traits* traits, VTable* base, Toplevel* toplevel);

    Toplevel* toplevel() const { return m_toplevel; }
    Traits* traits() const { return m_traits; }
    // Where compiled code reads the traits pointer in the table.
    static int32_t compiledTraitsOffset();
    // Where compiled code reads the binding of method 0; method i's follows i pointers on.
    static int32_t compiledMethodsOffset();
    VTable* base() const { return m_base; }
    VTable* ivtable() const { return m_ivtable; }
    void setIvtable(VTable* ivtable) { m_ivtable = ivtable; }
    MethodBinding* init() const { return m_init; }
    void setInit(MethodBinding* init) { m_init = init; }
    CreateInstanceProc createInstanceProc() const { return m_createInstanceProc; }
    void setCreateInstanceProc(CreateInstanceProc proc) { m_createInstanceProc = proc; }
    bool linked() const { return m_linked != 0; }
    uint32_t methodCount() const { return m_methodCount; }
    MethodBinding* methodBinding(uint32_t id) const { return id < m_methodCount ? m_methods[id] : nullptr; }
    void setMethodBinding(uint32_t id, MethodBinding* binding);

    // Interface method calls go through these slots (the method's identifier modulo the count);
    // the execution manager fills them with what it dispatches through.
    static constexpr uint32_t kInterfaceSlotCount = 7;
    zvm::GCTraceableObject* interfaceSlot(uint32_t i) const { return m_interfaceSlots[i]; }
    void setInterfaceSlot(uint32_t i, zvm::GCTraceableObject* occupant);
    // Where compiled code reads slot 0's occupant when that is a method binding itself (null for a
    // stub or a collision table); slot i's follows i pointers on.
    static int32_t compiledInterfaceBindingsOffset();

    // Once: resolves the type, binds the initializer and every method, tells the execution manager.
    void link(ScopeChain* scope);

    ~VTable() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    VTable(Traits* traits, VTable* base, Toplevel* toplevel, uint32_t methodCount);

    zvm::GCMember<Toplevel> m_toplevel;
    zvm::GCMember<MethodBinding> m_init;
    zvm::GCMember<VTable> m_base;
    zvm::GCMember<VTable> m_ivtable;
    zvm::GCMember<Traits> m_traits;
    zvm::GCMember<zvm::GCTraceableObject> m_interfaceSlots[kInterfaceSlotCount];
    // The slots' plain-binding occupants again, untraced: the slots above keep them alive.
    MethodBinding* m_interfaceBindings[kInterfaceSlotCount] = {};
    CreateInstanceProc m_createInstanceProc;
    uint8_t m_linked = 0;
    uint32_t m_methodCount;
    MethodBinding* m_methods[1];
};
