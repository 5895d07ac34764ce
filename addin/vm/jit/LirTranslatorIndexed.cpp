// Property instructions whose name has run-time parts (a name, a namespace or both on the
// stack), element access by a numeric index, and the name operations without a fixed-name form
// (deleteproperty, getdescendants, getsuper, setsuper).
#include "vm/jit/LirTranslator.h"

#include "vm/core/AbcPool.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/exec/FrameState.h"
#include "vm/jit/JitElementHelpers.h"
#include "vm/jit/JitHelpers.h"
#include "vm/opcodes/OpcodeTable.h"

#include <cmath>

namespace {
using Op = LirOpcode;

uint32_t runtimeParts(const Multiname& name) {
    return (name.isRuntimeName() ? 1u : 0u) + (name.isRuntimeNamespace() ? 1u : 0u);
}
}  // namespace

const Multiname* LirTranslator::poolEntry(uint32_t index) const {
    AbcPool* pool = m_method->pool();
    if (index == 0 || index >= pool->multinameCount()) return nullptr;
    pool->precomputeMultinames();
    return &pool->precomputedMultinames()->at(index);
}

LirIns* LirTranslator::resolvedName(FrameState* state, const Multiname* entry, uint32_t top, bool deleting) {
    if (runtimeParts(*entry) == 0) return quad(reinterpret_cast<int64_t>(entry));
    // The name on top, the namespace below it.
    LirIns* name = entry->isRuntimeName() ? loadAtom(state, top) : quad(0);
    const uint32_t nsIndex = entry->isRuntimeName() ? top - 1 : top;
    LirIns* ns = entry->isRuntimeNamespace() ? loadAtom(state, nsIndex) : quad(0);
    LirIns* block = head().putStackAlloc(sizeof(Multiname));
    call(JitElementCalls::fillRuntimeName,
         {m_env, block, quad(reinterpret_cast<int64_t>(entry)), name, ns, imm(deleting ? 1 : 0)});
    return block;
}

// An index that needs no boxing: an int, uint or Number cell of one form.
LirTranslator::IndexForm LirTranslator::indexFormAt(FrameState* state, uint32_t i) const {
    if (mixedAt(state, i)) return IndexForm::kNone;
    switch (storageAt(state, i)) {
    case Traits::kStoreInt: return IndexForm::kInt;
    case Traits::kStoreUint: return IndexForm::kUint;
    case Traits::kStoreDouble: return IndexForm::kNumber;
    default: return IndexForm::kNone;
    }
}

LirTranslator::ElementIndex LirTranslator::narrowIndex(FrameState* state, uint32_t i) {
    const IndexForm form = indexFormAt(state, i);
    if (form == IndexForm::kNone) return {};
    LirIns* v = loadTyped(state, i);
    if (form == IndexForm::kUint) return {v, IndexForm::kUint};
    if (form == IndexForm::kInt) {
        // A constant that cannot be negative skips the negative-index test.
        const bool nonNegative = v->opcode() == Op::ImmI32 && v->immI32() >= 0;
        return {v, nonNegative ? IndexForm::kUint : IndexForm::kInt};
    }
    // A Number made from an int or uint, or a constant with an exact 32-bit value, indexes as
    // that integer: the element it names is the same.
    if (v->opcode() == Op::U32ToDouble) return {v->operand(1), IndexForm::kUint};
    if (v->opcode() == Op::I32ToDouble) return {v->operand(1), IndexForm::kInt};
    if (v->opcode() == Op::ImmDouble) {
        const double c = v->immDouble();
        if (c >= 0 && c <= 4294967295.0 && c == std::floor(c)) {
            return {imm(static_cast<int32_t>(static_cast<uint32_t>(c))), IndexForm::kUint};
        }
        if (c >= -2147483648.0 && c < 0 && c == std::floor(c)) return {imm(static_cast<int32_t>(c)), IndexForm::kInt};
    }
    return {v, IndexForm::kNumber};
}

LirIns* LirTranslator::indexedRead(FrameState* state, LirIns* object, LirIns* entry, ElementIndex index,
                                   uint32_t nameIndex) {
    if (index.form == IndexForm::kNone)
        return call(JitElementCalls::getByName, {m_env, object, entry, loadAtom(state, nameIndex)});
    const HelperSignature& helper = index.form == IndexForm::kInt    ? JitElementCalls::getByInt
                                    : index.form == IndexForm::kUint ? JitElementCalls::getByUint
                                                                     : JitElementCalls::getByNumber;
    return call(helper, {m_env, object, entry, index.value});
}

void LirTranslator::indexedWrite(FrameState* state, LirIns* object, LirIns* entry, ElementIndex index,
                                 uint32_t nameIndex, LirIns* value) {
    if (index.form == IndexForm::kNone) {
        call(JitElementCalls::setByName, {m_env, object, entry, loadAtom(state, nameIndex), value});
        return;
    }
    const HelperSignature& helper = index.form == IndexForm::kInt    ? JitElementCalls::setByInt
                                    : index.form == IndexForm::kUint ? JitElementCalls::setByUint
                                                                     : JitElementCalls::setByNumber;
    call(helper, {m_env, object, entry, index.value, value});
}

void LirTranslator::getElement(FrameState* state, uint32_t object, ElementIndex index, uint32_t nameIndex,
                               LirIns* entry, Traits* type) {
    if (inlineElementRead(state, object, index, entry, type)) return;
    LirIns* r = indexedRead(state, loadAtom(state, object), entry, index, nameIndex);
    const uint8_t s = storageOf(type);
    store(object, atomToNative(r, s), s);
}

void LirTranslator::setElement(FrameState* state, uint32_t object, ElementIndex index, uint32_t nameIndex,
                               uint32_t value, LirIns* entry) {
    if (inlineElementWrite(state, object, index, value, entry)) return;
    LirIns* o = loadAtom(state, object);
    indexedWrite(state, o, entry, index, nameIndex, loadAtom(state, value));
}

void LirTranslator::lowerRuntimeNameProperty(FrameState* state, uint8_t opcode, uint32_t index, uint32_t count,
                                             Traits* type) {
    const Multiname* entry = poolEntry(index);
    if (entry == nullptr) return fail();
    const uint32_t parts = runtimeParts(*entry);
    const uint32_t top = state->topIndex();
    LirIns* mn = quad(reinterpret_cast<int64_t>(entry));
    // o[name] without a run-time namespace: the index and dictionary paths of the helpers.
    const bool byName = entry->isRuntimeName() && !entry->isRuntimeNamespace();
    if (opcode == kOp_getproperty) {
        if (count != 1 + parts) return fail();
        const uint32_t object = top - parts;
        if (byName) {
            if (narrowedElementAccess(state, opcode, object, top, 0, mn, type)) return;
            return getElement(state, object, narrowIndex(state, top), top, mn, type);
        }
        LirIns* o = loadAtom(state, object);
        LirIns* r = call(JitHelperCalls::getPropertyLate, {m_env, o, resolvedName(state, entry, top, false)});
        const uint8_t s = storageOf(type);
        store(object, atomToNative(r, s), s);
        return;
    }
    if (opcode == kOp_setproperty || opcode == kOp_initproperty) {
        if (count != 2 + parts) return fail();
        const uint32_t object = top - 1 - parts;
        if (byName && opcode == kOp_setproperty) {
            if (narrowedElementAccess(state, opcode, object, top - 1, top, mn, type)) return;
            return setElement(state, object, narrowIndex(state, top - 1), top - 1, top, mn);
        }
        LirIns* o = loadAtom(state, object);
        LirIns* value = loadAtom(state, top);
        if (byName) {
            call(JitElementCalls::initByName, {m_env, o, mn, loadAtom(state, top - 1), value});
            return;
        }
        call(opcode == kOp_initproperty ? JitHelperCalls::initPropertyLate : JitHelperCalls::setPropertyLate,
             {m_env, o, resolvedName(state, entry, top - 1, false), value});
        return;
    }
    // The calls: the receiver and the arguments in one block of atoms, the name parts left out.
    const uint32_t object = top - count - parts;
    LirIns* argv = receiverAndArguments(state, object, count);
    LirIns* name = resolvedName(state, entry, top - count, false);
    LirIns* argc = head().putImmI32(static_cast<int32_t>(count), true);
    LirIns* r = call(opcode == kOp_callproplex ? JitHelperCalls::callPropLexLate : JitHelperCalls::callPropertyLate,
                     {m_env, name, argc, argv});
    head().put1(Op::KeepQuad, argv);
    if (opcode != kOp_callpropvoid) store(object, r, Traits::kStoreAtom);
}

void LirTranslator::lowerNameOperation(FrameState* state, uint8_t opcode, uint32_t index, uint32_t count) {
    const Multiname* entry = poolEntry(index);
    if (entry == nullptr) return fail();
    const uint32_t parts = runtimeParts(*entry);
    const uint32_t top = state->topIndex();
    switch (opcode) {
    case kOp_deleteproperty:
    case kOp_getdescendants: {
        const uint32_t object = top - parts;
        LirIns* o = loadAtom(state, object);
        if (opcode == kOp_getdescendants) {
            LirIns* r = call(JitElementCalls::getDescendants, {m_env, o, resolvedName(state, entry, top, false)});
            return store(object, r, Traits::kStoreAtom);
        }
        LirIns* r = entry->isRuntimeName() && !entry->isRuntimeNamespace()
                        ? call(JitElementCalls::deleteByName,
                               {m_env, o, quad(reinterpret_cast<int64_t>(entry)), loadAtom(state, top)})
                        : call(JitElementCalls::deleteProperty, {m_env, o, resolvedName(state, entry, top, true)});
        return store(object, r, Traits::kStoreBool);
    }
    case kOp_getsuper: {
        if (count != 1 + parts) return fail();
        const uint32_t object = top - parts;
        // The verifier types the result by the base type's binding of a fixed name.
        const uint8_t s = storageOf(superResultType(state->value(object).traits, *entry));
        LirIns* r =
            call(JitElementCalls::getSuper, {m_env, loadAtom(state, object), resolvedName(state, entry, top, false)});
        return store(object, atomToNative(r, s), s);
    }
    case kOp_setsuper: {
        if (count != 2 + parts) return fail();
        LirIns* o = loadAtom(state, top - 1 - parts);
        LirIns* value = loadAtom(state, top);
        call(JitElementCalls::setSuper, {m_env, o, resolvedName(state, entry, top - 1, false), value});
        return;
    }
    default: return fail();
    }
}

Traits* LirTranslator::superResultType(Traits* base, const Multiname& name) {
    const bool plain = !name.isRuntimeName() && !name.isRuntimeNamespace() && !name.isAttribute() &&
                       name.name() != nullptr && name.namespaceCount() > 0;
    TraitsBindings* tb = base != nullptr && plain ? base->getTraitsBindings() : nullptr;
    if (tb == nullptr) return nullptr;
    Traits* declarer = nullptr;
    const uintptr_t b = tb->findBindingAndDeclarer(name, &declarer);
    return b == 0 || b == TraitsBindings::kAmbiguousBinding ? nullptr : base->typeOfBinding(b);
}
