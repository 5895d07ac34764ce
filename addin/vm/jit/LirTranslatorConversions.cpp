// The forms of frame values: atoms, strings and numbers, the copies that keep a cell's form and
// tag together, and the coercions the verifier asks for.
#include "vm/jit/LirTranslator.h"

#include "vm/core/AbcPool.h"
#include "vm/core/Atom.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/exec/FrameState.h"
#include "vm/jit/JitHelpers.h"
#include "vm/lir/RedundancyFilter.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace {

using Op = LirOpcode;

constexpr int64_t kUndefinedBits = 4;
constexpr int64_t kNullObjectBits = 1;

BuiltinType codeOf(const Traits* t) { return t == nullptr ? kBuiltinAny : t->builtinType(); }

}  // namespace

bool LirTranslator::mixedAt(FrameState* state, uint32_t i) {
    const FrameValue& value = state->value(i);
    const unsigned forms = value.storage;
    // Several forms, or one that is not the type's own: where two classes join, the cell is typed
    // as their common base (an atom's form) but holds the pointers both paths stored.
    return std::popcount(forms) > 1 || (forms != 0 && forms != (1u << storageOf(value.traits)));
}

LirIns* LirTranslator::call(const HelperSignature& helper, std::initializer_list<LirIns*> arguments) {
    // The chain takes the arguments last first.
    LirIns* reversed[kHelperMaxArguments] = {};
    size_t k = arguments.size();
    for (LirIns* a : arguments) reversed[--k] = a;
    return head().putCall(&helper, reversed);
}

LirIns* LirTranslator::nativeToAtom(LirIns* v, uint8_t storage) {
    switch (storage) {
    case Traits::kStoreInt:
        return head().put2(Op::OrQuad, head().put2(Op::ShlQuad, head().put1(Op::I32ToQuad, v), imm(3)),
                           quad(kIntegerType));
    case Traits::kStoreUint:
        return head().put2(Op::OrQuad, head().put2(Op::ShlQuad, head().put1(Op::U32ToQuad, v), imm(3)),
                           quad(kIntegerType));
    case Traits::kStoreBool:
        return head().put2(Op::OrQuad, head().put2(Op::ShlQuad, head().put1(Op::U32ToQuad, v), imm(3)),
                           quad(kBooleanType));
    case Traits::kStoreDouble: return numberToAtom(v);
    // A pointer and its kind's tag; the null pointer gives the kind's null atom.
    case Traits::kStoreString: return head().put2(Op::OrQuad, v, quad(kStringType));
    case Traits::kStoreNamespace: return head().put2(Op::OrQuad, v, quad(kNamespaceType));
    case Traits::kStoreObject: return head().put2(Op::OrQuad, v, quad(kObjectType));
    default: return v;
    }
}

LirIns* LirTranslator::exactIntOperand(LirIns* o) {
    int32_t c = 0;
    if (o->opcode() == Op::I32ToDouble) return o->operand(1);
    return exactInt(o, c) && (c != 0 || !std::signbit(o->immDouble())) ? imm(c) : nullptr;
}

LirIns* LirTranslator::numberToAtom(LirIns* d) {
    // An int converted, or a sum or difference of two ints (never -0), is boxed inline as the
    // int atom the helper would give; only a result past the int range goes to the helper.
    if (d->opcode() == Op::I32ToDouble) return nativeToAtom(d->operand(1), Traits::kStoreInt);
    if (!m_speculate || (d->opcode() != Op::AddDouble && d->opcode() != Op::SubDouble)) {
        return call(JitHelperCalls::doubleToAtom, {core(), d});
    }
    LirIns* x = exactIntOperand(d->operand(1));
    LirIns* y = exactIntOperand(d->operand(2));
    if (x == nullptr || y == nullptr) return call(JitHelperCalls::doubleToAtom, {core(), d});
    // No earlier equal sum may be handed back: its overflow edge is aimed elsewhere.
    RedundancyFilter* filter = m_pipeline->filter();
    if (filter != nullptr) filter->raiseSuspension();
    LirIns* cell = head().putStackAlloc(8);
    const Op op = d->opcode() == Op::AddDouble ? Op::AddI32OrJump : Op::SubI32OrJump;
    LirIns* sum = head().putArithOrJump(op, x, y, nullptr);
    head().putStore(Op::StoreQuad, nativeToAtom(sum, Traits::kStoreInt), cell, 0, kRegionOther);
    LirIns* toDone = head().putBranch(Op::Jump, nullptr, nullptr);
    LirIns* overflow = head().put0(Op::Label);
    targetIfNew(sum, op, 3, overflow);
    m_tracker->forgetValues();
    head().putStore(Op::StoreQuad, call(JitHelperCalls::doubleToAtom, {core(), d}), cell, 0, kRegionOther);
    LirIns* done = head().put0(Op::Label);
    targetIfNew(toDone, Op::Jump, 2, done);
    m_tracker->forgetValues();
    if (filter != nullptr) filter->lowerSuspension();
    return head().putLoad(Op::LoadQuad, cell, 0, kRegionOther, kLoadNormal);
}

LirIns* LirTranslator::loadAtom(FrameState* state, uint32_t i) {
    if (mixedAt(state, i)) {
        LirIns* cell = loadAs(state, i, Traits::kStoreAtom);
        LirIns* tag = head().putLoad(Op::LoadU8, m_tags, static_cast<int32_t>(i), kRegionFrameTags, kLoadNormal);
        return call(JitHelperCalls::boxByTag, {core(), cell, tag});
    }
    return nativeToAtom(loadTyped(state, i), storageAt(state, i));
}

void LirTranslator::copyFrameValue(FrameState* state, uint32_t from, uint32_t to) {
    if (!mixedAt(state, from)) {
        store(to, loadTyped(state, from), storageAt(state, from));
        return;
    }
    // The copy is boxed: the state may give it the atom form alone, and a boxed value reads
    // right under either.
    store(to, loadAtom(state, from), Traits::kStoreAtom);
}

LirIns* LirTranslator::constantIn(Atom value, uint8_t storage) {
    ZvmCore* engine = m_method->pool()->core();
    const bool primitive = atomKind(value) != kObjectType || atomIsNull(value);
    const bool nullish = atomIsNull(value) || value == kUndefinedAtom;
    switch (storage) {
    case Traits::kStoreInt:
    case Traits::kStoreUint:
        if (primitive) return head().putImmI32(engine->integer(value), true);
        break;
    case Traits::kStoreBool: return head().putImmI32(ZvmCore::boolean(value) ? 1 : 0, true);
    case Traits::kStoreDouble:
        if (primitive) return head().putImmDouble(engine->number(value), true);
        break;
    case Traits::kStoreString:
        if (nullish) return quad(0);
        if (atomKind(value) == kStringType) return quad(static_cast<int64_t>(value & ~kAtomTagMask));
        break;
    case Traits::kStoreNamespace:
        if (nullish) return quad(0);
        if (atomKind(value) == kNamespaceType) return quad(static_cast<int64_t>(value & ~kAtomTagMask));
        break;
    case Traits::kStoreObject:
        if (nullish) return quad(0);
        break;
    default: return head().putImmQuad(static_cast<int64_t>(value), true);
    }
    return nullptr;
}

LirIns* LirTranslator::localToNumber(FrameState* state, uint32_t i) {
    const uint8_t s = mixedAt(state, i) ? uint8_t{Traits::kStoreAtom} : storageAt(state, i);
    if (s == Traits::kStoreDouble) return loadTyped(state, i);
    if (s == Traits::kStoreUint) return head().put1(Op::U32ToDouble, loadTyped(state, i));
    if (isInt32Storage(s)) return head().put1(Op::I32ToDouble, loadTyped(state, i));
    return call(JitHelperCalls::number, {core(), loadAtom(state, i)});
}

LirIns* LirTranslator::localToString(FrameState* state, uint32_t i, bool coerce) {
    const FrameValue& v = state->value(i);
    const uint8_t s = mixedAt(state, i) ? uint8_t{Traits::kStoreAtom} : storageAt(state, i);
    const BuiltinType code = codeOf(v.traits);
    ZvmCore* engine = m_method->pool()->core();
    switch (s) {
    case Traits::kStoreBool: {
        // The engine's own "true" and "false": no call.
        LirIns* isFalse = head().put2(Op::EqI32, loadTyped(state, i), imm(0));
        return head().putChoose(isFalse, quad(reinterpret_cast<int64_t>(engine->booleanString(kFalseAtom))),
                                quad(reinterpret_cast<int64_t>(engine->booleanString(kTrueAtom))), true);
    }
    case Traits::kStoreInt: return call(JitHelperCalls::intToString, {core(), loadTyped(state, i)});
    case Traits::kStoreUint: return call(JitHelperCalls::uintToString, {core(), loadTyped(state, i)});
    case Traits::kStoreDouble: return call(JitHelperCalls::doubleToString, {core(), loadTyped(state, i)});
    default: break;
    }
    if (s == Traits::kStoreString && (coerce || v.notNull != 0)) return loadTyped(state, i);
    if (code == kBuiltinNull && coerce) return quad(0);
    if (v.notNull != 0) return helperWithStringFastPath(state, i, JitHelperCalls::string);
    if (coerce) return helperWithStringFastPath(state, i, JitHelperCalls::coerceString);
    // Converting, a null string atom becomes "null": no pointer to take.
    return call(JitHelperCalls::string, {core(), loadAtom(state, i)});
}

LirIns* LirTranslator::helperWithStringFastPath(FrameState* state, uint32_t i, const HelperSignature& helper) {
    LirIns* a = loadAtom(state, i);
    if (!m_speculate) return call(helper, {core(), a});
    LirIns* cell = head().putStackAlloc(kCellSize);
    LirIns* isString = head().put2(Op::EqQuad, head().put2(Op::AndQuad, a, quad(static_cast<int64_t>(kAtomTagMask))),
                                   quad(kStringType));
    LirIns* slow = head().putBranch(Op::JumpIfFalse, isString, nullptr);
    // The string's pointer is the atom without its tag; the null string atom gives null.
    head().putStore(Op::StoreQuad, head().put2(Op::XorQuad, a, quad(kStringType)), cell, 0, kRegionOther);
    LirIns* done = head().putBranch(Op::Jump, nullptr, nullptr);
    m_tracker->forgetValues();
    LirIns* slowLabel = head().put0(Op::Label);
    if (slow != nullptr) slow->setOperand(2, slowLabel);
    head().putStore(Op::StoreQuad, call(helper, {core(), a}), cell, 0, kRegionOther);
    m_tracker->forgetValues();
    LirIns* doneLabel = head().put0(Op::Label);
    if (done != nullptr) done->setOperand(2, doneLabel);
    return head().putLoad(Op::LoadQuad, cell, 0, kRegionOther, kLoadNormal);
}

LirIns* LirTranslator::intFormOfCall(LirIns* d) {
    if (!lirIsCall(d->opcode())) return nullptr;
    const HelperSignature* helper = d->callSignature();
    const HelperSignature* intForm = nullptr;
    if (helper == &JitCallHelpers::charCodeAtInt || helper == &JitCallHelpers::charCodeAtUint) {
        intForm = &JitCallHelpers::charCodeAtUintToInt;
    } else if (helper == &JitCallHelpers::charCodeAtNumber) {
        intForm = &JitCallHelpers::charCodeAtNumberToInt;
    } else {
        return nullptr;
    }
    // A rewrite stands for its block only.
    if (m_intFormsLabels != m_tracker->labelsPut()) {
        m_intForms.clear();
        m_intFormsLabels = m_tracker->labelsPut();
    }
    auto found = m_intForms.find(d);
    if (found != m_intForms.end()) return found->second;
    // The arguments are kept last first: the index, then the string.
    LirIns* const* arguments = d->callArguments();
    LirIns* r = call(*intForm, {arguments[1], arguments[0]});
    m_intForms.emplace(d, r);
    return r;
}

bool LirTranslator::exactInt(const LirIns* d, int32_t& value) {
    if (d->opcode() != Op::ImmDouble) return false;
    const double c = d->immDouble();
    if (!(c >= -2147483648.0 && c <= 2147483647.0) || c != static_cast<double>(static_cast<int32_t>(c))) return false;
    value = static_cast<int32_t>(c);
    return true;
}

namespace {

bool isIntConversion(const LirIns* d) { return d->opcode() == Op::I32ToDouble || d->opcode() == Op::U32ToDouble; }

// A product of an int32 or uint32 and a constant of at most 2^21 in magnitude stays below 2^53,
// where doubles are exact: only then is the double product's ToInt32 the 32-bit product.
constexpr int64_t kExactProductFactor = int64_t{1} << 21;

}  // namespace

LirIns* LirTranslator::intOperand(LirIns* d) {
    int32_t c = 0;
    if (isIntConversion(d)) return d->operand(1);
    if (exactInt(d, c)) return imm(c);
    return nullptr;
}

LirIns* LirTranslator::localNumberToInt(FrameState* state, uint32_t i) {
    LirIns* d = loadTyped(state, i);
    const Op op = d->opcode();
    int32_t c = 0;
    if (isIntConversion(d)) return d->operand(1);
    if (d->opcode() == Op::ImmDouble) return imm(ZvmCore::doubleToInt32(d->immDouble()));
    if (op == Op::AddDouble || op == Op::SubDouble || op == Op::MulDouble) {
        LirIns* a = d->operand(1);
        LirIns* b = d->operand(2);
        LirIns* x = intOperand(a);
        LirIns* y = intOperand(b);
        int32_t ca = 0, cb = 0;
        const bool small = (exactInt(a, ca) && ca >= -kExactProductFactor && ca <= kExactProductFactor) ||
                           (exactInt(b, cb) && cb >= -kExactProductFactor && cb <= kExactProductFactor);
        if (x != nullptr && y != nullptr && (op != Op::MulDouble || small)) {
            return head().put2(op == Op::AddDouble ? Op::AddI32 : op == Op::SubDouble ? Op::SubI32 : Op::MulI32, x, y);
        }
    } else if (op == Op::DivDouble && isIntConversion(d->operand(1)) && exactInt(d->operand(2), c) && c != 0) {
        LirIns* x = d->operand(1)->operand(1);
        // -2^31 / -1 overflows the integer division; the double form gives the right answer.
        if (d->operand(1)->opcode() == Op::I32ToDouble && c != -1) return head().put2(Op::DivI32, x, imm(c));
        if (d->operand(1)->opcode() == Op::U32ToDouble && c > 0 && std::has_single_bit(static_cast<uint32_t>(c))) {
            return head().put2(Op::ShrI32, x, imm(std::countr_zero(static_cast<uint32_t>(c))));
        }
    } else if (LirIns* r = intFormOfCall(d)) {
        return r;
    }
    return truncateToInt32(d);
}

LirIns* LirTranslator::truncateToInt32(LirIns* d) {
    // Truncation, with the helper deciding the processor's out-of-range answer 0x80000000.
    LirIns* cell = head().putStackAlloc(4);
    LirIns* t = head().put1(Op::DoubleToI32, d);
    head().putStore(Op::StoreI32, t, cell, 0, kRegionOther);
    LirIns* inRange = head().putBranch(Op::JumpIfFalse, head().put2(Op::EqI32, t, imm(INT32_MIN)), nullptr);
    head().putStore(Op::StoreI32, call(JitHelperCalls::doubleToInt32, {d}), cell, 0, kRegionOther);
    m_tracker->forgetValues();
    LirIns* done = head().put0(Op::Label);
    if (inRange != nullptr) inRange->setOperand(2, done);
    return head().putLoad(Op::LoadI32, cell, 0, kRegionOther, kLoadNormal);
}

LirIns* LirTranslator::atomCellToInt32(FrameState* state, uint32_t i) {
    static_assert(Traits::kStoreUint == Traits::kStoreInt + 1 && Traits::kStoreBool == Traits::kStoreInt + 2,
                  "the 32-bit forms are consecutive");
    const bool mixed = mixedAt(state, i);
    suspendReuse();
    LirIns* cell = head().putStackAlloc(kCellSize);
    std::vector<LirIns*> done;
    auto finish = [&](LirIns* v) {
        head().putStore(Op::StoreI32, v, cell, 0, kRegionOther);
        if (LirIns* b = head().putBranch(Op::Jump, nullptr, nullptr)) done.push_back(b);
    };
    std::vector<LirIns*> notAtom;
    LirIns* a = nullptr;
    LirIns* tag = nullptr;
    if (mixed) {
        tag = head().putLoad(Op::LoadU8, m_tags, static_cast<int32_t>(i), kRegionFrameTags, kLoadNormal);
        LirIns* is32 = head().put2(Op::LtU32, head().put2(Op::SubI32, tag, imm(Traits::kStoreInt)), imm(3));
        std::vector<LirIns*> notInt32;
        if (LirIns* b = head().putBranch(Op::JumpIfFalse, is32, nullptr)) notInt32.push_back(b);
        finish(loadAs(state, i, Traits::kStoreInt));
        bindBranches(notInt32);
        LirIns* isAtom = head().put2(Op::EqI32, tag, imm(Traits::kStoreAtom));
        if (LirIns* b = head().putBranch(Op::JumpIfFalse, isAtom, nullptr)) notAtom.push_back(b);
        a = loadAs(state, i, Traits::kStoreAtom);
    } else {
        a = loadAtom(state, i);
    }
    // An int atom's low 32 bits are its ToInt32 and ToUint32, whatever its size.
    std::vector<LirIns*> other;
    LirIns* intAtom = head().put2(Op::EqQuad, head().put2(Op::AndQuad, a, quad(static_cast<int64_t>(kAtomTagMask))),
                                  quad(kIntegerType));
    if (LirIns* b = head().putBranch(Op::JumpIfFalse, intAtom, nullptr)) other.push_back(b);
    finish(head().put1(Op::QuadToI32, head().put2(Op::SarQuad, a, imm(3))));
    bindBranches(other);
    finish(call(JitHelperCalls::integer, {core(), a}));
    if (mixed) {
        bindBranches(notAtom);
        // A Number in its own form is truncated here rather than boxed for the helper.
        std::vector<LirIns*> notDouble;
        LirIns* isDouble = head().put2(Op::EqI32, tag, imm(Traits::kStoreDouble));
        if (LirIns* b = head().putBranch(Op::JumpIfFalse, isDouble, nullptr)) notDouble.push_back(b);
        finish(truncateToInt32(loadAs(state, i, Traits::kStoreDouble)));
        // A String, an object or a namespace.
        bindBranches(notDouble);
        finish(call(JitHelperCalls::integer, {core(), loadAtom(state, i)}));
    }
    bindBranches(done);
    resumeReuse();
    return head().putLoad(Op::LoadI32, cell, 0, kRegionOther, kLoadNormal);
}

LirIns* LirTranslator::atomToClassPointer(LirIns* a, Traits* type) {
    LirIns* classTraits = quad(reinterpret_cast<int64_t>(type));
    suspendReuse();
    LirIns* cell = head().putStackAlloc(kCellSize);
    std::vector<LirIns*> checked;
    auto checkedUnless = [&](LirOpcode op, LirIns* condition) {
        if (LirIns* b = head().putBranch(op, condition, nullptr)) checked.push_back(b);
    };
    // null, or an object of exactly the class, keeps its pointer; the engine checks the rest.
    checkedUnless(Op::JumpIfFalse,
                  head().put2(Op::EqQuad, head().put2(Op::AndQuad, a, quad(static_cast<int64_t>(kAtomTagMask))),
                              quad(kObjectType)));
    LirIns* object = head().put2(Op::AndQuad, a, quad(~static_cast<int64_t>(kAtomTagMask)));
    head().putStore(Op::StoreQuad, object, cell, 0, kRegionOther);
    std::vector<LirIns*> done;
    if (LirIns* b = head().putBranch(Op::JumpIfTrue, head().put2(Op::EqQuad, object, quad(0)), nullptr))
        done.push_back(b);
    LirIns* vtable = head().putLoad(Op::LoadQuad, object, ZvmObject::compiledVTableOffset(), kRegionOther, kLoadNormal);
    LirIns* traits = head().putLoad(Op::LoadQuad, vtable, VTable::compiledTraitsOffset(), kRegionOther, kLoadNormal);
    checkedUnless(Op::JumpIfFalse, head().put2(Op::EqQuad, traits, classTraits));
    if (LirIns* b = head().putBranch(Op::Jump, nullptr, nullptr)) done.push_back(b);
    bindBranches(checked);
    LirIns* r = call(JitHelperCalls::coerceObjectAtom, {m_env, a, classTraits});
    head().putStore(Op::StoreQuad, head().put2(Op::AndQuad, r, quad(~static_cast<int64_t>(kAtomTagMask))), cell, 0,
                    kRegionOther);
    bindBranches(done);
    resumeReuse();
    return head().putLoad(Op::LoadQuad, cell, 0, kRegionOther, kLoadNormal);
}

LirIns* LirTranslator::coerceLocal(FrameState* state, uint32_t i, Traits* type) {
    const FrameValue& v = state->value(i);
    const bool mixed = mixedAt(state, i);
    const uint8_t from = mixed ? uint8_t{Traits::kStoreAtom} : storageAt(state, i);
    const BuiltinType source = codeOf(v.traits);
    const BuiltinType target = codeOf(type);
    if (type == nullptr) return loadAtom(state, i);
    switch (target) {
    case kBuiltinObject: {
        LirIns* a = loadAtom(state, i);
        if ((source == kBuiltinAny || source == kBuiltinVoid) && v.notNull == 0) {
            // undefined becomes null, never an error.
            return head().putChoose(head().put2(Op::EqQuad, a, quad(kUndefinedBits)), quad(kNullObjectBits), a, true);
        }
        return a;
    }
    case kBuiltinNumber: return localToNumber(state, i);
    case kBuiltinString: return localToString(state, i, true);
    case kBuiltinInt:
    case kBuiltinUint:
        if (isInt32Storage(from)) return loadTyped(state, i);  // the same 32 bits
        if (from == Traits::kStoreDouble) return localNumberToInt(state, i);
        if (from == Traits::kStoreAtom) return atomCellToInt32(state, i);
        return call(JitHelperCalls::integer, {core(), loadAtom(state, i)});
    case kBuiltinBoolean:
        if (from == Traits::kStoreBool) return loadTyped(state, i);
        if (isInt32Storage(from))
            return head().put2(Op::EqI32, head().put2(Op::EqI32, loadTyped(state, i), imm(0)), imm(0));
        if (from == Traits::kStoreDouble) return call(JitHelperCalls::doubleToBoolean, {loadTyped(state, i)});
        if (from == Traits::kStoreObject && source != kBuiltinObject) {
            // A non-null object of a class is true.
            return head().put2(Op::EqI32, head().put2(Op::EqQuad, loadTyped(state, i), quad(0)), imm(0));
        }
        return call(JitHelperCalls::boolean, {loadAtom(state, i)});
    case kBuiltinNamespace:
        if (source == kBuiltinNamespace || source == kBuiltinNull) return loadTyped(state, i);
        break;
    default: {
        // A class: the null type and the same or a derived class keep their pointer; an
        // object of another class is checked; anything else is checked as an atom and
        // loses its tag.
        if (storageOf(type) != Traits::kStoreObject) break;
        LirIns* classTraits = quad(reinterpret_cast<int64_t>(type));
        if (!mixed && source == kBuiltinNull) return loadTyped(state, i);
        if (!mixed && from == Traits::kStoreObject && v.traits != nullptr) {
            if (v.traits->subtypeof(type)) return loadTyped(state, i);
            return call(JitHelperCalls::coerceObjectPointer, {m_env, loadTyped(state, i), classTraits});
        }
        if (m_config.inlineObjectReads) return atomToClassPointer(loadAtom(state, i), type);
        LirIns* checked = call(JitHelperCalls::coerceObjectAtom, {m_env, loadAtom(state, i), classTraits});
        return head().put2(Op::AndQuad, checked, quad(~static_cast<int64_t>(kAtomTagMask)));
    }
    }
    if (target == kBuiltinNamespace || target == kBuiltinVoid) {
        if (LirIns* r = coerceThroughAtom(state, i, type)) return r;
    }
    fail();
    return nullptr;
}

void LirTranslator::emitConvert(FrameState* state, uint32_t i, Traits* type) {
    if (m_failed) return;
    if (!mixedAt(state, i) && state->value(i).traits == type) return;
    LirIns* r = coerceLocal(state, i, type);
    if (r != nullptr) store(i, r, storageOf(type));
}

void LirTranslator::returnUndefined() {
    Traits* returns = m_signature->returnTraits();
    const BuiltinType code = codeOf(returns);
    const uint8_t s = storageOf(returns);
    if (returns == nullptr || code == kBuiltinVoid || code == kBuiltinAny) {
        head().put1(Op::RetQuad, quad(kUndefinedBits));
    } else if (s == Traits::kStoreDouble) {
        head().put1(Op::RetDouble, head().putImmDouble(std::bit_cast<double>(uint64_t{0x7FF8000000000000}), false));
    } else if (isInt32Storage(s)) {
        head().put1(Op::RetI32, imm(0));
    } else if (code == kBuiltinObject) {
        head().put1(Op::RetQuad, quad(kNullObjectBits));
    } else {
        head().put1(Op::RetQuad, quad(0));  // a String, Namespace or class: null
    }
}

LirIns* LirTranslator::atomBlock(FrameState* state, uint32_t first, uint32_t count) {
    LirIns* block = head().putStackAlloc(std::max<uint32_t>(count * kCellSize, 8));
    for (uint32_t k = 0; k < count; ++k) {
        head().putStore(Op::StoreQuad, loadAtom(state, first + k), block, static_cast<int32_t>(k * kCellSize),
                        kRegionOther);
    }
    return block;
}

void LirTranslator::lowerAdd(FrameState* state, Traits* result) {
    const uint32_t right = state->topIndex(), left = right - 1;
    auto formOf = [&](uint32_t i) { return mixedAt(state, i) ? uint8_t{Traits::kStoreAtom} : storageAt(state, i); };
    auto knownString = [&](uint32_t i) { return formOf(i) == Traits::kStoreString && state->value(i).notNull != 0; };
    if (knownString(left) || knownString(right)) {
        // The other side by ToString, so undefined reads "undefined"; a String that may be null
        // stays as it is, and concatenation reads it as "null".
        auto side = [&](uint32_t i) {
            return formOf(i) == Traits::kStoreString ? loadTyped(state, i) : localToString(state, i, false);
        };
        LirIns* l = side(left);
        LirIns* r = side(right);
        store(left, call(JitHelperCalls::concatStrings, {core(), l, r}), Traits::kStoreString);
        return;
    }
    if (storageOf(result) != Traits::kStoreAtom) return fail();
    const uint8_t a = formOf(left), b = formOf(right);
    LirIns* sum = nullptr;
    if (a == Traits::kStoreInt) {
        LirIns* x = loadTyped(state, left);
        return storeAtomAdd(left, x, loadAtom(state, right), AddForm::kIntAtom, JitHelperCalls::addIntAtom);
    } else if (a == Traits::kStoreDouble) {
        LirIns* x = loadTyped(state, left);
        sum = call(JitHelperCalls::addDoubleAtom, {core(), x, loadAtom(state, right)});
    } else if (b == Traits::kStoreInt) {
        LirIns* x = loadAtom(state, left);
        return storeAtomAdd(left, x, loadTyped(state, right), AddForm::kAtomInt, JitHelperCalls::addAtomInt);
    } else if (b == Traits::kStoreDouble) {
        LirIns* x = loadAtom(state, left);
        sum = call(JitHelperCalls::addAtomDouble, {core(), x, loadTyped(state, right)});
    } else {
        LirIns* x = loadAtom(state, left);
        return storeAtomAdd(left, x, loadAtom(state, right), AddForm::kAtoms, JitHelperCalls::opAdd);
    }
    store(left, sum, Traits::kStoreAtom);
}
