// Slots read and written in place at their offsets in the object, the outer scope chain's entries,
// the global object, and properties by fixed names through the engine's generic operations.
#include "vm/jit/LirTranslator.h"

#include "vm/core/AbcPool.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/exec/FrameState.h"
#include "vm/jit/JitHelpers.h"
#include "vm/opcodes/OpcodeTable.h"

namespace {
using Op = LirOpcode;
}  // namespace

ScopeTypeChain* LirTranslator::declaringChain(bool* known) const {
    // As the verifier finds it: the method's own chain, else its declaring type's.
    ScopeTypeChain* chain = m_method->declaringScope();
    Traits* declarer = m_method->declaringTraits();
    if (chain == nullptr && declarer != nullptr) chain = declarer->declaringScope();
    *known = chain != nullptr || declarer == nullptr;
    return chain;
}

LirIns* LirTranslator::outerScope(uint32_t index, Traits* type) {
    const uint8_t form = storageOf(type);
    // The scope types of a chain are classes: their entries are objects.
    if (form != Traits::kStoreAtom && form != Traits::kStoreObject) return nullptr;
    LirIns* a = call(JitHelperCalls::outerScope, {m_env, imm(static_cast<int32_t>(index))});
    if (form == Traits::kStoreAtom) return a;
    return head().put2(Op::AndQuad, a, quad(~static_cast<int64_t>(kAtomTagMask)));
}

LirIns* LirTranslator::globalObject(FrameState* state, Traits** type) {
    bool known = false;
    ScopeTypeChain* chain = declaringChain(&known);
    if (!known) return nullptr;
    if (chain == nullptr || chain->size() == 0) {
        if (state->scopeDepth == 0 || mixedAt(state, state->scopeBase)) return nullptr;
        *type = state->scopeValue(0).traits;
        return storageOf(*type) == Traits::kStoreObject ? loadTyped(state, state->scopeBase) : nullptr;
    }
    *type = chain->getScopeTraitsAt(0);
    return storageOf(*type) == Traits::kStoreObject ? outerScope(0, *type) : nullptr;
}

const TraitsBindings::SlotInfo* LirTranslator::slotOf(Traits* object, uint32_t slot, Traits* type) {
    TraitsBindings* tb = object != nullptr ? object->getTraitsBindings() : nullptr;
    if (tb == nullptr || !tb->typesValid() || slot >= tb->slotCount() || !tb->slot(slot).placed()) return nullptr;
    const TraitsBindings::SlotInfo& info = tb->slot(slot);
    // The cell keeps the verified type's form, the slot its own: they must be the same.
    if (info.storage() != storageOf(type)) return nullptr;
    return &info;
}

LirIns* LirTranslator::objectAt(FrameState* state, uint32_t i) {
    if (mixedAt(state, i) || storageAt(state, i) != Traits::kStoreObject) return nullptr;
    return loadTyped(state, i);
}

void LirTranslator::getSlot(LirIns* object, Traits* objectType, uint32_t slot, Traits* type, uint32_t to) {
    const TraitsBindings::SlotInfo* info = object != nullptr ? slotOf(objectType, slot, type) : nullptr;
    if (info == nullptr) return fail();
    const uint8_t s = info->storage();
    Op op = isInt32Storage(s) ? Op::LoadI32 : s == Traits::kStoreDouble ? Op::LoadDouble : Op::LoadQuad;
    store(to, head().putLoad(op, object, static_cast<int32_t>(info->offset()), kRegionOther, kLoadNormal), s);
}

void LirTranslator::setSlot(FrameState* state, LirIns* object, Traits* objectType, uint32_t slot, Traits* type) {
    const uint32_t value = state->topIndex();
    const TraitsBindings::SlotInfo* info = object != nullptr ? slotOf(objectType, slot, type) : nullptr;
    // The verifier has converted the value to the slot's type.
    if (info == nullptr || mixedAt(state, value) || storageAt(state, value) != info->storage()) return fail();
    const uint8_t s = info->storage();
    const auto offset = static_cast<int32_t>(info->offset());
    LirIns* v = loadTyped(state, value);
    if (isInt32Storage(s)) {
        head().putStore(Op::StoreI32, v, object, offset, kRegionOther);
    } else if (s == Traits::kStoreDouble) {
        head().putStore(Op::StoreDouble, v, object, offset, kRegionOther);
    } else {
        // Atoms and counted references go through the collector's barriers.
        LirIns* at = head().put2(Op::AddQuad, object, quad(offset));
        call(s == Traits::kStoreAtom ? JitHelperCalls::writeSlotAtom : JitHelperCalls::writeSlotReference,
             {object, at, v});
    }
}

LirIns* LirTranslator::atomToNative(LirIns* a, uint8_t s) {
    switch (s) {
    case Traits::kStoreAtom: return a;
    // The verifier typed the value: an int, uint or Number atom is an int atom or a boxed double.
    case Traits::kStoreInt: return call(JitHelperCalls::atomToIntFast, {a});
    case Traits::kStoreUint: return call(JitHelperCalls::atomToUintFast, {a});
    case Traits::kStoreBool: return call(JitHelperCalls::boolean, {a});
    case Traits::kStoreDouble: return call(JitHelperCalls::atomToNumberFast, {a});
    default: return head().put2(Op::AndQuad, a, quad(~static_cast<int64_t>(kAtomTagMask)));
    }
}

const Multiname* LirTranslator::fixedName(uint32_t index) const {
    AbcPool* pool = m_method->pool();
    if (index == 0 || index >= pool->multinameCount()) return nullptr;
    // Compiled code keeps the address of the pool's parsed entry, made once for the pool.
    pool->precomputeMultinames();
    const Multiname& name = pool->precomputedMultinames()->at(index);
    return name.isRuntimeName() || name.isRuntimeNamespace() ? nullptr : &name;
}

void LirTranslator::lowerLateProperty(FrameState* state, uint8_t opcode, uint32_t index, uint32_t count, Traits* type) {
    const Multiname* name = fixedName(index);
    if (name == nullptr) return lowerRuntimeNameProperty(state, opcode, index, count, type);
    if (lowerCachedProperty(state, opcode, name, count, type)) return;
    LirIns* mn = quad(reinterpret_cast<int64_t>(name));
    const uint32_t top = state->topIndex();
    if (opcode == kOp_callproperty || opcode == kOp_callpropvoid || opcode == kOp_callproplex) {
        // The receiver and the arguments as one block of atoms, the receiver first.
        const uint32_t object = top - count;
        LirIns* argv = atomBlock(state, object, count + 1);
        LirIns* argc = head().putImmI32(static_cast<int32_t>(count), true);
        LirIns* r = call(opcode == kOp_callproplex ? JitHelperCalls::callPropLexLate : JitHelperCalls::callPropertyLate,
                         {m_env, mn, argc, argv});
        head().put1(Op::KeepQuad, argv);
        if (opcode != kOp_callpropvoid) store(object, r, Traits::kStoreAtom);
        return;
    }
    if (opcode == kOp_getproperty) {
        if (count != 1) return fail();
        LirIns* r = call(JitHelperCalls::getPropertyLate, {m_env, loadAtom(state, top), mn});
        const uint8_t s = storageOf(type);
        store(top, atomToNative(r, s), s);
        return;
    }
    if (count != 2) return fail();
    LirIns* object = loadAtom(state, top - 1);
    LirIns* value = loadAtom(state, top);
    call(opcode == kOp_initproperty ? JitHelperCalls::initPropertyLate : JitHelperCalls::setPropertyLate,
         {m_env, object, mn, value});
}
