// Element reads of Arrays and element reads and writes of the four vector classes in place, by an
// int or uint index. The fast path reads the list's header and checks its length against the
// store's check word (the length XORed with the process's list key) before it touches an element;
// anything else (past the length, a negative index, an Array hole, a damaged store) takes the
// element helpers, which raise the range errors, grow vectors and stop the process on damage as
// the interpreter's operations do.
#include "vm/jit/LirTranslator.h"

#include "vm/core/AbcPool.h"
#include "vm/core/ListImpl.h"
#include "vm/core/Lists.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/exec/FrameState.h"
#include "vm/jit/JitElementHelpers.h"
#include "vm/jit/JitHelpers.h"
#include "vm/memory/GCBlockHeader.h"

#include <cstddef>
#include <cstdint>

namespace {

using Op = LirOpcode;

// Where a receiver's elements live, by its kind.
struct ElementPlace {
    int32_t listOffset;      // the list header in the object
    int32_t lengthOffset;    // the header's length, from the object
    int32_t storeOffset;     // the header's store pointer, from the object
    int32_t checkOffset;     // the store's check word
    int32_t elementsOffset;  // the first element in the store
    int32_t startOffset;     // an Array's first dense index, or -1
    uint8_t log2Size;
};

template <class List>
ElementPlace placeOf(int32_t listOffset, int32_t startOffset, uint8_t log2Size) {
    const auto layout = List::compiledLayout();
    return ElementPlace{listOffset,
                        listOffset + layout.lengthOffset,
                        listOffset + layout.storeOffset,
                        layout.checkOffset,
                        layout.elementsOffset,
                        startOffset,
                        log2Size};
}

bool derivesFromObjectVector(const Traits* t) {
    for (; t != nullptr; t = t->base()) {
        if (t->builtinType() == kBuiltinVectorObject) return true;
    }
    return false;
}

}  // namespace

LirTranslator::ElementKind LirTranslator::elementKindOf(FrameState* state, uint32_t object,
                                                        uint8_t elementStorage) const {
    if (mixedAt(state, object) || storageAt(state, object) != Traits::kStoreObject) return ElementKind::kNone;
    const Traits* t = state->value(object).traits;
    if (t == nullptr) return ElementKind::kNone;
    const bool vectors = m_config.inlineVectorElements;
    switch (t->builtinType()) {
    case kBuiltinArray: return m_config.inlineArrayElements ? ElementKind::kArray : ElementKind::kNone;
    case kBuiltinVectorInt:
        return vectors && elementStorage == Traits::kStoreInt ? ElementKind::kIntVector : ElementKind::kNone;
    case kBuiltinVectorUint:
        return vectors && elementStorage == Traits::kStoreUint ? ElementKind::kUintVector : ElementKind::kNone;
    case kBuiltinVectorDouble:
        return vectors && elementStorage == Traits::kStoreDouble ? ElementKind::kDoubleVector : ElementKind::kNone;
    default: return vectors && derivesFromObjectVector(t) ? ElementKind::kObjectVector : ElementKind::kNone;
    }
}

// The element's address, less *displacement, when the index is in range; every branch to the slow
// path is added to slow.
LirIns* LirTranslator::inlineElementAddress(ElementKind kind, LirIns* object, LirIns* index, bool intIndex,
                                            std::vector<LirIns*>& slow, int32_t* displacement, ElementParts* parts) {
    ElementPlace place{};
    switch (kind) {
    case ElementKind::kArray: {
        const ArrayObject::CompiledDense dense = ArrayObject::compiledDense();
        place = placeOf<AtomList>(dense.listOffset, dense.startOffset, 3);
        break;
    }
    case ElementKind::kObjectVector:
        place = placeOf<AtomList>(ListVectorObject<AtomList>::compiledListOffset(), -1, 3);
        break;
    case ElementKind::kIntVector:
        place = placeOf<DataList<int32_t>>(ListVectorObject<DataList<int32_t>>::compiledListOffset(), -1, 2);
        break;
    case ElementKind::kUintVector:
        place = placeOf<DataList<uint32_t>>(ListVectorObject<DataList<uint32_t>>::compiledListOffset(), -1, 2);
        break;
    case ElementKind::kDoubleVector:
        place = placeOf<DataList<double>>(ListVectorObject<DataList<double>>::compiledListOffset(), -1, 3);
        break;
    case ElementKind::kNone: return nullptr;
    }
    auto toSlow = [&](LirOpcode op, LirIns* condition) {
        if (LirIns* branch = head().putBranch(op, condition, nullptr)) slow.push_back(branch);
    };
    // A negative int index names a property, never an element.
    if (intIndex) toSlow(Op::JumpIfTrue, head().put2(Op::LtI32, index, imm(0)));
    // An Array's dense part may start past 0; its elements are counted from there.
    LirIns* at = index;
    if (place.startOffset >= 0) {
        LirIns* start = head().putLoad(Op::LoadI32, object, place.startOffset, kRegionOther, kLoadNormal);
        at = head().put2(Op::SubI32, index, start);
    }
    LirIns* length = head().putLoad(Op::LoadI32, object, place.lengthOffset, kRegionOther, kLoadNormal);
    LirIns* pastLength = head().put2(Op::GeU32, at, length);
    if (parts != nullptr && parts->pastLength != nullptr) {
        if (LirIns* branch = head().putBranch(Op::JumpIfTrue, pastLength, nullptr))
            parts->pastLength->push_back(branch);
        parts->at = at;
        parts->length = length;
    } else {
        toSlow(Op::JumpIfTrue, pastLength);
    }
    LirIns* store = checkedStore(object, place.storeOffset, place.checkOffset, length, slow);
    *displacement = place.elementsOffset;
    return head().put2(Op::AddQuad, store, scaledIndex(at, place.log2Size));
}

// The list's element store, once its check word agrees with the header's length.
LirIns* LirTranslator::checkedStore(LirIns* object, int32_t storeOffset, int32_t checkOffset, LirIns* length,
                                    std::vector<LirIns*>& slow) {
    LirIns* store = head().putLoad(Op::LoadQuad, object, storeOffset, kRegionOther, kLoadNormal);
    LirIns* check = head().putLoad(Op::LoadI32, store, checkOffset, kRegionOther, kLoadNormal);
    if (LirIns* branch = head().putBranch(
            Op::JumpIfFalse, head().put2(Op::EqI32, head().put2(Op::XorI32, length, listKeyImm()), check), nullptr)) {
        slow.push_back(branch);
    }
    return store;
}

// Blinded in hardened code like the bytecode's constants.
LirIns* LirTranslator::listKeyImm() { return head().putImmI32(static_cast<int32_t>(listKey()), true); }

LirIns* LirTranslator::scaledIndex(LirIns* at, uint8_t log2Size) {
    return head().put2(Op::ShlQuad, head().put1(Op::U32ToQuad, at), imm(log2Size));
}

bool LirTranslator::inlineElementRead(FrameState* state, uint32_t object, ElementIndex index, LirIns* entry,
                                      Traits* type) {
    const IndexForm form = index.form;
    if (form != IndexForm::kInt && form != IndexForm::kUint) return false;
    const uint8_t s = storageOf(type);
    const ElementKind kind = elementKindOf(state, object, s);
    if (kind == ElementKind::kNone) return false;
    const bool typed =
        kind == ElementKind::kIntVector || kind == ElementKind::kUintVector || kind == ElementKind::kDoubleVector;
    // Everything the slow path needs is read before the first branch.
    LirIns* o = loadTyped(state, object);
    LirIns* oAtom = nativeToAtom(o, Traits::kStoreObject);
    LirIns* i = index.value;
    const uint8_t cellForm = typed ? s : uint8_t{Traits::kStoreAtom};
    const LirOpcode loadOp = isInt32Storage(cellForm)           ? Op::LoadI32
                             : cellForm == Traits::kStoreDouble ? Op::LoadDouble
                                                                : Op::LoadQuad;
    const LirOpcode storeOp = isInt32Storage(cellForm)           ? Op::StoreI32
                              : cellForm == Traits::kStoreDouble ? Op::StoreDouble
                                                                 : Op::StoreQuad;
    LirIns* cell = head().putStackAlloc(kCellSize);
    std::vector<LirIns*> slow;
    int32_t displacement = 0;
    LirIns* at = inlineElementAddress(kind, o, i, form == IndexForm::kInt, slow, &displacement);
    LirIns* element = head().putLoad(loadOp, at, displacement, kRegionOther, kLoadNormal);
    // A hole of the dense part (the zero word) is read through the prototype chain.
    if (kind == ElementKind::kArray) {
        if (LirIns* hole = head().putBranch(Op::JumpIfTrue, head().put2(Op::EqQuad, element, quad(0)), nullptr)) {
            slow.push_back(hole);
        }
    }
    head().putStore(storeOp, element, cell, 0, kRegionOther);
    LirIns* done = head().putBranch(Op::Jump, nullptr, nullptr);
    m_tracker->forgetValues();
    LirIns* slowLabel = head().put0(Op::Label);
    for (LirIns* b : slow) b->setOperand(2, slowLabel);
    LirIns* r = call(form == IndexForm::kInt ? JitElementCalls::getByInt : JitElementCalls::getByUint,
                     {m_env, oAtom, entry, i});
    head().putStore(storeOp, typed ? atomToNative(r, s) : r, cell, 0, kRegionOther);
    m_tracker->forgetValues();
    LirIns* doneLabel = head().put0(Op::Label);
    if (done != nullptr) done->setOperand(2, doneLabel);
    LirIns* value = head().putLoad(loadOp, cell, 0, kRegionOther, kLoadNormal);
    store(object, typed ? value : atomToNative(value, s), s);
    return true;
}

bool LirTranslator::inlineElementWrite(FrameState* state, uint32_t object, ElementIndex index, uint32_t value,
                                       LirIns* entry) {
    const IndexForm form = index.form;
    if (form != IndexForm::kNone && elementKindOf(state, object, Traits::kStoreAtom) == ElementKind::kObjectVector) {
        // The vector's own store: no name dispatch, the index rule, the count and the barrier.
        const HelperSignature& helper = form == IndexForm::kInt    ? JitElementCalls::objectVectorSetInt
                                        : form == IndexForm::kUint ? JitElementCalls::objectVectorSetUint
                                                                   : JitElementCalls::objectVectorSetNumber;
        call(helper, {loadTyped(state, object), index.value, loadAtom(state, value)});
        return true;
    }
    if (form != IndexForm::kInt && form != IndexForm::kUint) return false;
    // Only the numeric vectors store in place: their elements need no barrier and no coercion
    // when the value already has the element's form.
    if (mixedAt(state, value)) return false;
    const uint8_t s = storageAt(state, value);
    const ElementKind kind = elementKindOf(state, object, s);
    if (kind == ElementKind::kArray && storesPointerFree(s)) {
        inlineArrayWrite(state, object, index, value, entry);
        return true;
    }
    if (kind != ElementKind::kIntVector && kind != ElementKind::kUintVector && kind != ElementKind::kDoubleVector)
        return false;
    LirIns* o = loadTyped(state, object);
    LirIns* oAtom = nativeToAtom(o, Traits::kStoreObject);
    LirIns* i = index.value;
    LirIns* v = loadTyped(state, value);
    std::vector<LirIns*> slow;
    int32_t displacement = 0;
    LirIns* at = inlineElementAddress(kind, o, i, form == IndexForm::kInt, slow, &displacement);
    head().putStore(s == Traits::kStoreDouble ? Op::StoreDouble : Op::StoreI32, v, at, displacement, kRegionOther);
    LirIns* done = head().putBranch(Op::Jump, nullptr, nullptr);
    m_tracker->forgetValues();
    LirIns* slowLabel = head().put0(Op::Label);
    for (LirIns* b : slow) b->setOperand(2, slowLabel);
    // At the length a growable vector grows; past it, or fixed, the helper raises the range error.
    call(form == IndexForm::kInt ? JitElementCalls::setByInt : JitElementCalls::setByUint,
         {m_env, oAtom, entry, i, nativeToAtom(v, s)});
    m_tracker->forgetValues();
    LirIns* doneLabel = head().put0(Op::Label);
    if (done != nullptr) done->setOperand(2, doneLabel);
    return true;
}

// The atom of a value whose atom holds no pointer (an int, uint or Boolean, a Number of int value
// but -0, which boxes to an int atom, or an atom tagged undefined, Boolean or int); other Numbers
// and atoms go to slow.
LirIns* LirTranslator::pointerFreeAtom(LirIns* raw, uint8_t storage, std::vector<LirIns*>& slow) {
    if (storage == Traits::kStoreAtom) {
        slowUnlessPointerFree(raw, slow);
        return raw;
    }
    if (storage != Traits::kStoreDouble) return nativeToAtom(raw, storage);
    if (raw->opcode() == Op::I32ToDouble || raw->opcode() == Op::U32ToDouble) {
        return nativeToAtom(raw->operand(1), raw->opcode() == Op::I32ToDouble ? Traits::kStoreInt : Traits::kStoreUint);
    }
    // The value's int32 gives it back exactly, and it is not -0 (whose bits are the sign bit alone).
    LirIns* t = head().put1(Op::DoubleToI32, raw);
    if (LirIns* b = head().putBranch(Op::JumpIfFalse, head().put2(Op::EqDouble, head().put1(Op::I32ToDouble, t), raw),
                                     nullptr)) {
        slow.push_back(b);
    }
    LirIns* bits = head().put1(Op::DoubleBitsToQuad, raw);
    if (LirIns* b = head().putBranch(Op::JumpIfTrue, head().put2(Op::EqQuad, bits, quad(INT64_MIN)), nullptr)) {
        slow.push_back(b);
    }
    return nativeToAtom(t, Traits::kStoreInt);
}

// Tags 4 to 6 are undefined, Booleans and ints: no pointer, not a hole, not null.
void LirTranslator::slowUnlessPointerFree(LirIns* atom, std::vector<LirIns*>& slow) {
    LirIns* tag = head().put2(Op::AndQuad, atom, quad(static_cast<int64_t>(kAtomTagMask)));
    if (LirIns* b = head().putBranch(Op::JumpIfTrue, head().put2(Op::LtUQuad, tag, quad(kSpecialType)), nullptr)) {
        slow.push_back(b);
    }
    if (LirIns* b = head().putBranch(Op::JumpIfTrue, head().put2(Op::EqQuad, tag, quad(kDoubleType)), nullptr)) {
        slow.push_back(b);
    }
}

void LirTranslator::bindBranches(std::vector<LirIns*>& branches) {
    m_tracker->forgetValues();
    LirIns* label = head().put0(Op::Label);
    for (LirIns* b : branches) b->setOperand(2, label);
}

bool LirTranslator::storesPointerFree(uint8_t storage) {
    return isInt32Storage(storage) || storage == Traits::kStoreDouble || storage == Traits::kStoreAtom;
}

// v appended to the Array o at index, one past its dense part's end (at, the place in the dense
// list, equal to the list's length) while the store has room, as the setter and push append:
// the list's length and check word, the used count, the length and the simple length follow.
// A dense part without elements (whose start may move), a full store or a damaged list go to slow.
void LirTranslator::inlineArrayAppend(LirIns* o, LirIns* index, LirIns* at, LirIns* listLength, LirIns* v, bool pushing,
                                      std::vector<LirIns*>& slow) {
    auto toSlow = [&](LirOpcode op, LirIns* condition) {
        if (LirIns* branch = head().putBranch(op, condition, nullptr)) slow.push_back(branch);
    };
    const ArrayObject::CompiledDense dense = ArrayObject::compiledDense();
    const auto layout = AtomList::compiledLayout();
    toSlow(Op::JumpIfFalse, head().put2(Op::EqI32, at, listLength));
    toSlow(Op::JumpIfTrue, head().put2(Op::EqI32, listLength, imm(0)));
    toSlow(Op::JumpIfTrue, head().put2(Op::GeU32, listLength, imm(static_cast<int32_t>(kListMaxLength))));
    LirIns* store = checkedStore(o, dense.listOffset + layout.storeOffset, layout.checkOffset, listLength, slow);
    LirIns* offset = scaledIndex(at, 3);
    // The store's capacity is what its collector block holds past the store's header.
    LirIns* block = head().put2(Op::AndQuad, store, quad(~static_cast<int64_t>(zvm::kGCBlockSize - 1)));
    LirIns* blockSize = head().putLoad(Op::LoadI32, block, static_cast<int32_t>(offsetof(zvm::GCBlockHeaderBase, size)),
                                       kRegionOther, kLoadNormal);
    LirIns* end = head().put2(Op::AddQuad, offset, quad(layout.elementsOffset + static_cast<int64_t>(sizeof(Atom))));
    toSlow(Op::JumpIfTrue, head().put2(Op::GtUQuad, end, head().put1(Op::U32ToQuad, blockSize)));
    head().putStore(Op::StoreQuad, v, head().put2(Op::AddQuad, store, offset), layout.elementsOffset, kRegionOther);
    LirIns* grown = head().put2(Op::AddI32, listLength, imm(1));
    head().putStore(Op::StoreI32, grown, o, dense.listOffset + layout.lengthOffset, kRegionOther);
    head().putStore(Op::StoreI32, head().put2(Op::XorI32, grown, listKeyImm()), store, layout.checkOffset,
                    kRegionOther);
    LirIns* used = head().putLoad(Op::LoadI32, o, dense.usedOffset, kRegionOther, kLoadNormal);
    head().putStore(Op::StoreI32, head().put2(Op::AddI32, used, imm(1)), o, dense.usedOffset, kRegionOther);
    // The length covers the new index; a simple Array's simple length follows its dense part (the
    // setter sets it to the dense length, push counts it up).
    LirIns* length = head().putLoad(Op::LoadI32, o, dense.lengthOffset, kRegionOther, kLoadNormal);
    LirIns* next = head().put2(Op::AddI32, index, imm(1));
    head().putStore(Op::StoreI32, head().put3(Op::ChooseI32, head().put2(Op::GeU32, index, length), next, length), o,
                    dense.lengthOffset, kRegionOther);
    LirIns* simple = head().putLoad(Op::LoadU8, o, dense.isSimpleOffset, kRegionOther, kLoadNormal);
    LirIns* simpleLength = head().putLoad(Op::LoadI32, o, dense.simpleLengthOffset, kRegionOther, kLoadNormal);
    LirIns* counted = pushing ? head().put2(Op::AddI32, simpleLength, imm(1)) : grown;
    head().putStore(Op::StoreI32,
                    head().put3(Op::ChooseI32, head().put2(Op::EqI32, simple, imm(0)), simpleLength, counted), o,
                    dense.simpleLengthOffset, kRegionOther);
}

// An Array element written in place, for values whose atoms hold no pointer: over an element
// holding no pointer either, which no barrier and no reference count needs to hear of, or as an
// append one past the dense part's end while its store has room. Holes, other elements, indexes
// of 2^31 and more, a full store, other Numbers and anything else take the setter.
void LirTranslator::inlineArrayWrite(FrameState* state, uint32_t object, ElementIndex index, uint32_t value,
                                     LirIns* entry) {
    LirIns* o = loadTyped(state, object);
    LirIns* oAtom = nativeToAtom(o, Traits::kStoreObject);
    LirIns* i = index.value;
    const uint8_t s = storageAt(state, value);
    LirIns* raw = loadTyped(state, value);
    std::vector<LirIns*> slow;
    std::vector<LirIns*> append;
    LirIns* v = pointerFreeAtom(raw, s, slow);
    int32_t displacement = 0;
    ElementParts parts;
    parts.pastLength = &append;
    // Past 2^31 - 1 the setter stores a plain property, so a uint index is tested as an int too.
    LirIns* address = inlineElementAddress(ElementKind::kArray, o, i, true, slow, &displacement, &parts);
    slowUnlessPointerFree(head().putLoad(Op::LoadQuad, address, displacement, kRegionOther, kLoadNormal), slow);
    head().putStore(Op::StoreQuad, v, address, displacement, kRegionOther);
    std::vector<LirIns*> done;
    if (LirIns* b = head().putBranch(Op::Jump, nullptr, nullptr)) done.push_back(b);

    bindBranches(append);
    inlineArrayAppend(o, i, parts.at, parts.length, v, false, slow);
    if (LirIns* b = head().putBranch(Op::Jump, nullptr, nullptr)) done.push_back(b);

    bindBranches(slow);
    call(index.form == IndexForm::kInt ? JitElementCalls::setByInt : JitElementCalls::setByUint,
         {m_env, oAtom, entry, i, s == Traits::kStoreDouble ? nativeToAtom(raw, s) : v});
    bindBranches(done);
}

// push of one value whose atom holds no pointer onto an Array itself (a subclass may override
// push): appended in place when the dense part ends at the length, else the method is called.
bool LirTranslator::inlineArrayPush(FrameState* state, MethodInfo* method, uint32_t receiver, uint32_t argc,
                                    MethodSignature* sig, uint32_t dispatchIndex, Traits* resultType) {
    if (argc != 1 || elementKindOf(state, receiver, Traits::kStoreAtom) != ElementKind::kArray) return false;
    // The method is the one Array's own push binding names (natives carry no name of their own).
    Traits* declarer = method->declaringTraits();
    TraitsBindings* tb = declarer != nullptr && declarer->builtinType() == kBuiltinArray && method->pool()->isBuiltin()
                             ? declarer->getTraitsBindings()
                             : nullptr;
    const uintptr_t b = tb != nullptr ? tb->findBindingByName(method->pool()->core()->internConstantString("push")) : 0;
    if (b == 0 || b == TraitsBindings::kAmbiguousBinding || TraitsBindings::bindingKind(b) != Traits::kBindMethod ||
        TraitsBindings::bindingId(b) != dispatchIndex) {
        return false;
    }
    const uint32_t value = receiver + 1;
    const uint8_t resultStorage = storageOf(resultType);
    if (mixedAt(state, value) || !storesPointerFree(storageAt(state, value)) || !isInt32Storage(resultStorage))
        return false;
    const ArrayObject::CompiledDense dense = ArrayObject::compiledDense();
    const auto layout = AtomList::compiledLayout();
    LirIns* o = loadTyped(state, receiver);
    std::vector<LirIns*> slow;
    auto toSlow = [&](LirOpcode op, LirIns* condition) {
        if (LirIns* branch = head().putBranch(op, condition, nullptr)) slow.push_back(branch);
    };
    LirIns* v = pointerFreeAtom(loadTyped(state, value), storageAt(state, value), slow);
    slowUnlessExactType(state, o, receiver, slow);
    // The new element's index is the length, below 2^31 for the dense part.
    LirIns* index = head().putLoad(Op::LoadI32, o, dense.lengthOffset, kRegionOther, kLoadNormal);
    toSlow(Op::JumpIfTrue, head().put2(Op::LtI32, index, imm(0)));
    LirIns* start = head().putLoad(Op::LoadI32, o, dense.startOffset, kRegionOther, kLoadNormal);
    LirIns* listLength =
        head().putLoad(Op::LoadI32, o, dense.listOffset + layout.lengthOffset, kRegionOther, kLoadNormal);
    inlineArrayAppend(o, index, head().put2(Op::SubI32, index, start), listLength, v, true, slow);
    LirIns* cell = head().putStackAlloc(kCellSize);
    head().putStore(Op::StoreI32, head().put2(Op::AddI32, index, imm(1)), cell, 0, kRegionOther);
    std::vector<LirIns*> done;
    if (LirIns* b = head().putBranch(Op::Jump, nullptr, nullptr)) done.push_back(b);

    bindBranches(slow);
    LirIns* binding = call(JitCallHelpers::virtualBinding,
                           {m_env, loadAtom(state, receiver), imm(static_cast<int32_t>(dispatchIndex))});
    LirIns* block = argumentBlock(state, receiver, argc, sig);
    LirIns* r =
        call(JitCallHelpers::callBindingI32, {binding, head().putImmI32(static_cast<int32_t>(argc), true), block});
    head().put1(Op::KeepQuad, block);
    head().putStore(Op::StoreI32, r, cell, 0, kRegionOther);
    bindBranches(done);
    store(receiver, head().putLoad(Op::LoadI32, cell, 0, kRegionOther, kLoadNormal), resultStorage);
    return true;
}

// An object of a subclass goes to slow: it may override what the caller reads in place.
void LirTranslator::slowUnlessExactType(FrameState* state, LirIns* object, uint32_t i, std::vector<LirIns*>& slow) {
    LirIns* vtable = head().putLoad(Op::LoadQuad, object, ZvmObject::compiledVTableOffset(), kRegionOther, kLoadNormal);
    LirIns* traits = head().putLoad(Op::LoadQuad, vtable, VTable::compiledTraitsOffset(), kRegionOther, kLoadNormal);
    if (LirIns* b = head().putBranch(
            Op::JumpIfFalse, head().put2(Op::EqQuad, traits, quad(reinterpret_cast<int64_t>(state->value(i).traits))),
            nullptr)) {
        slow.push_back(b);
    }
}

// The length of an Array itself read from the object; a subclass's instance (which may override
// the getter) calls it.
bool LirTranslator::inlineArrayLength(FrameState* state, uint32_t receiver, uint32_t getterIndex,
                                      MethodSignature* sig) {
    if (elementKindOf(state, receiver, Traits::kStoreAtom) != ElementKind::kArray) return false;
    const uint8_t resultStorage = storageOf(sig->returnTraits());
    if (!isInt32Storage(resultStorage)) return false;
    LirIns* o = loadTyped(state, receiver);
    LirIns* oAtom = nativeToAtom(o, Traits::kStoreObject);
    suspendReuse();
    std::vector<LirIns*> slow;
    slowUnlessExactType(state, o, receiver, slow);
    LirIns* cell = head().putStackAlloc(kCellSize);
    const ArrayObject::CompiledDense dense = ArrayObject::compiledDense();
    head().putStore(Op::StoreI32, head().putLoad(Op::LoadI32, o, dense.lengthOffset, kRegionOther, kLoadNormal), cell,
                    0, kRegionOther);
    std::vector<LirIns*> done;
    if (LirIns* b = head().putBranch(Op::Jump, nullptr, nullptr)) done.push_back(b);

    bindBranches(slow);
    LirIns* binding = call(JitCallHelpers::virtualBinding, {m_env, oAtom, imm(static_cast<int32_t>(getterIndex))});
    LirIns* block = argumentBlock(state, receiver, 0, sig);
    LirIns* r = call(JitCallHelpers::callBindingI32, {binding, head().putImmI32(0, true), block});
    head().put1(Op::KeepQuad, block);
    head().putStore(Op::StoreI32, r, cell, 0, kRegionOther);
    bindBranches(done);
    resumeReuse();
    store(receiver, head().putLoad(Op::LoadI32, cell, 0, kRegionOther, kLoadNormal), resultStorage);
    return true;
}
