#include "vm/core/VTable.h"

#include <algorithm>
#include <cstddef>
#include <typeinfo>

#include "vm/core/AbcScope.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ExecutionManager.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr uint32_t kMaxMethods = 1u << 24;

uint32_t methodCountOf(Traits* traits) {
    if (traits == nullptr) return 0;
    TraitsBindings* tb = traits->getTraitsBindings();
    return tb != nullptr && tb->typesValid() ? tb->methodCount() : 0;
}

// Records a new binding in the ABC environment's table when its slot there is still empty.
void recordInEnv(ScopeChain* scope, MethodInfo* method, MethodBinding* binding) {
    AbcScope* env = scope->abcEnv();
    if (env == nullptr || method->methodIndex() < 0) return;
    auto index = static_cast<uint32_t>(method->methodIndex());
    if (index < env->methodCount() && env->methodEnv(index) == nullptr) env->setMethodEnv(index, binding);
}

}  // namespace

VTable::VTable(Traits* traits, VTable* base, Toplevel* toplevel, uint32_t methodCount)
    : m_createInstanceProc(base != nullptr ? base->m_createInstanceProc : &ClassClosure::createInstanceFails),
      m_methodCount(methodCount) {
    m_toplevel = toplevel;
    m_base = base;
    m_traits = traits;
}

VTable* VTable::create(Traits* traits, VTable* base, Toplevel* toplevel) {
    uint32_t count = methodCountOf(traits);
    if (count > kMaxMethods) zvm::GCHeap::signalObjectTooLarge();
    zvm::GC* gc = traits != nullptr ? traits->core()->gc() : ZvmCore::getActiveCore()->gc();
    size_t bytes = sizeof(VTable) + sizeof(MethodBinding*) * (std::max<uint32_t>(count, 1) - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    return ::new (memory) VTable(traits, base, toplevel, count);
}

VTable::~VTable() {
    m_toplevel = nullptr;
    m_init = nullptr;
    m_base = nullptr;
    m_ivtable = nullptr;
    m_traits = nullptr;
}

void VTable::setMethodBinding(uint32_t id, MethodBinding* binding) {
    zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_methods[id]), binding);
}

void VTable::link(ScopeChain* scope) {
    if (m_linked != 0) return;
    Traits* traits = m_traits;
    zvm::GC* gc = traits->core()->gc();
    if (!traits->isResolved()) {
        traits->resolveSignatures(m_toplevel);
        if (traits->declaringScope() == nullptr) traits->setDeclaringScope(scope->scopeTraits());
    }
    if (traits->init() != nullptr && m_init == nullptr) {
        MethodInfo* init = traits->init();
        auto* binding = new (gc) MethodBinding(init, scope);
        recordInEnv(scope, init, binding);
        m_init = binding;
    }
    TraitsBindings* tb = traits->getTraitsBindings();
    TraitsBindings* baseTb = m_base != nullptr ? m_base->traits()->getTraitsBindings() : nullptr;
    uint32_t count = std::min(m_methodCount, tb->methodCount());
    for (uint32_t i = 0; i < count; ++i) {
        MethodInfo* method = tb->method(i);
        if (baseTb != nullptr && i < baseTb->methodCount() && baseTb->method(i) == method &&
            m_base->methodBinding(i) != nullptr) {
            setMethodBinding(i, m_base->methodBinding(i));
        } else if (method != nullptr) {
            auto* binding = new (gc) MethodBinding(method, scope);
            recordInEnv(scope, method, binding);
            setMethodBinding(i, binding);
        }
    }
    if (m_base != nullptr && (m_base->traits()->flags() & Traits::kTableByReference) != 0) {
        traits->setFlag(Traits::kTableByReference);
    }
    if (ExecutionManager* manager = traits->core()->executionManager()) manager->notifyVTableLinked(this);
    m_linked = 1;
}

bool VTable::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    m_toplevel.gcTrace(gc);
    m_init.gcTrace(gc);
    m_base.gcTrace(gc);
    m_ivtable.gcTrace(gc);
    m_traits.gcTrace(gc);
    for (const auto& slot : m_interfaceSlots) slot.gcTrace(gc);
    for (uint32_t i = 0; i < m_methodCount; ++i) gc->markItem(m_methods[i]);
    return false;
}

int32_t VTable::compiledTraitsOffset() {
    static_assert(sizeof(zvm::GCMember<Traits>) == sizeof(void*), "a member is its pointer");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return static_cast<int32_t>(offsetof(VTable, m_traits));
#pragma GCC diagnostic pop
}

void VTable::setInterfaceSlot(uint32_t i, zvm::GCTraceableObject* occupant) {
    m_interfaceSlots[i] = occupant;
    // Exactly a binding: a stub or a collision table must still be asked.
    m_interfaceBindings[i] = occupant != nullptr && typeid(*occupant) == typeid(MethodBinding)
                                 ? static_cast<MethodBinding*>(occupant)
                                 : nullptr;
}

int32_t VTable::compiledInterfaceBindingsOffset() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return static_cast<int32_t>(offsetof(VTable, m_interfaceBindings));
#pragma GCC diagnostic pop
}

int32_t VTable::compiledMethodsOffset() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return static_cast<int32_t>(offsetof(VTable, m_methods));
#pragma GCC diagnostic pop
}
