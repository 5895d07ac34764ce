// Element reads of Arrays and element reads and writes of the four vector classes in place, by an
// int or uint index. The fast path reads the list's header and checks its length against the
// store's check word (the length XORed with the process's list key) before it touches an element;
// anything else (past the length, a negative index, an Array hole, a damaged store) takes the
// element helpers, which raise the range errors, grow vectors and stop the process on damage as
// the interpreter's operations do.
#include "vm/jit/LirTranslator.h"

#include "vm/core/ListImpl.h"
#include "vm/core/Lists.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/exec/FrameState.h"
#include "vm/jit/JitElementHelpers.h"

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
                                            std::vector<LirIns*>& slow, int32_t* displacement) {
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
    toSlow(Op::JumpIfTrue, head().put2(Op::GeU32, at, length));
    LirIns* store = head().putLoad(Op::LoadQuad, object, place.storeOffset, kRegionOther, kLoadNormal);
    LirIns* check = head().putLoad(Op::LoadI32, store, place.checkOffset, kRegionOther, kLoadNormal);
    // Blinded in hardened code like the bytecode's constants.
    LirIns* key = head().putImmI32(static_cast<int32_t>(listKey()), true);
    toSlow(Op::JumpIfFalse, head().put2(Op::EqI32, head().put2(Op::XorI32, length, key), check));
    LirIns* offset = head().put2(Op::ShlQuad, head().put1(Op::U32ToQuad, at), imm(place.log2Size));
    *displacement = place.elementsOffset;
    return head().put2(Op::AddQuad, store, offset);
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
    LirIns* o = load(state, object);
    LirIns* oAtom = toAtom(o, Traits::kStoreObject);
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
    head().putStore(storeOp, typed ? fromAtom(r, s) : r, cell, 0, kRegionOther);
    m_tracker->forgetValues();
    LirIns* doneLabel = head().put0(Op::Label);
    if (done != nullptr) done->setOperand(2, doneLabel);
    LirIns* value = head().putLoad(loadOp, cell, 0, kRegionOther, kLoadNormal);
    store(object, typed ? value : fromAtom(value, s), s);
    return true;
}

bool LirTranslator::inlineElementWrite(FrameState* state, uint32_t object, ElementIndex index, uint32_t value,
                                       LirIns* entry) {
    const IndexForm form = index.form;
    if (form != IndexForm::kInt && form != IndexForm::kUint) return false;
    // Only the numeric vectors store in place: their elements need no barrier and no coercion
    // when the value already has the element's form.
    if (mixedAt(state, value)) return false;
    const uint8_t s = storageAt(state, value);
    const ElementKind kind = elementKindOf(state, object, s);
    if (kind != ElementKind::kIntVector && kind != ElementKind::kUintVector && kind != ElementKind::kDoubleVector)
        return false;
    LirIns* o = load(state, object);
    LirIns* oAtom = toAtom(o, Traits::kStoreObject);
    LirIns* i = index.value;
    LirIns* v = load(state, value);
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
         {m_env, oAtom, entry, i, toAtom(v, s)});
    m_tracker->forgetValues();
    LirIns* doneLabel = head().put0(Op::Label);
    if (done != nullptr) done->setOperand(2, doneLabel);
    return true;
}
