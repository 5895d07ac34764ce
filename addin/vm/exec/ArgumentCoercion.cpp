#include "vm/exec/ArgumentCoercion.h"

#include <cstring>

#include "vm/core/BuiltinType.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"

namespace {

constexpr int32_t kCheckTypeFailed = 1034;

BuiltinType codeOf(const Traits* type) { return type != nullptr ? type->builtinType() : kBuiltinAny; }

uint64_t pointerWord(Atom atom) { return atomIsNull(atom) ? 0 : reinterpret_cast<uint64_t>(atomPtr(atom)); }

// Object parameter types that admit subtypes; the other object types admit only themselves.
constexpr uint32_t kSubtypeAdmittingCodes = (1u << kBuiltinArray) | (1u << kBuiltinClass) | (1u << kBuiltinDate) |
                                            (1u << kBuiltinError) | (1u << kBuiltinFunction) | (1u << kBuiltinRegExp) |
                                            (1u << kBuiltinVectorObject) | (1u << kBuiltinOther);

// The types an atom of each kind already is (bit n: builtin type code n).
uint32_t kindMask(Atom atom) {
    if (atomIsNull(atom)) return 0x800;
    switch (atomKind(atom)) {
    case kObjectType: return 0x2000;
    case kStringType: return 0x12000;
    case kNamespaceType: return 0x2400;
    case kSpecialType: return 0x800000;
    case kBooleanType: return 0x2004;
    default: return 0x3000;
    }
}

[[noreturn]] void coerceFailed(Toplevel* toplevel, Atom atom, Traits* type) {
    toplevel->throwTypeError2(kCheckTypeFailed, toplevel->describe(atom), type->name());
}

}  // namespace

uint64_t ArgumentCoercion::doubleWord(double value) {
    uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

double ArgumentCoercion::wordDouble(uint64_t word) {
    double value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

uint64_t ArgumentCoercion::receiverToNative(Atom atom, const Traits* type) {
    switch (codeOf(type)) {
    case kBuiltinAny:
    case kBuiltinObject:
    case kBuiltinVoid: return atom;
    case kBuiltinBoolean: return atom > 7 ? 1 : 0;
    case kBuiltinInt: {
        int32_t value = atomKind(atom) == kIntegerType ? static_cast<int32_t>(atomToInt(atom))
                                                       : ZvmCore::doubleToInt32(ZvmCore::atomToDouble(atom));
        return static_cast<uint32_t>(value);
    }
    case kBuiltinUint:
        return atomKind(atom) == kIntegerType ? static_cast<uint32_t>(atomToInt(atom))
                                              : ZvmCore::doubleToUint32(ZvmCore::atomToDouble(atom));
    case kBuiltinNumber: return doubleWord(ZvmCore::atomToDouble(atom));
    default: return pointerWord(atom);
    }
}

uint64_t ArgumentCoercion::coerceToNative(Toplevel* toplevel, Atom atom, Traits* type) {
    BuiltinType code = codeOf(type);
    ZvmCore* core = toplevel->core();
    switch (code) {
    case kBuiltinAny: return atom;
    case kBuiltinBoolean: return ZvmCore::boolean(atom) ? 1 : 0;
    case kBuiltinInt:
    case kBuiltinUint: return static_cast<uint32_t>(core->integer(atom));
    case kBuiltinNumber: return doubleWord(core->number(atom));
    case kBuiltinObject: return atom == kUndefinedAtom ? kNullAtom : atom;
    case kBuiltinString:
        if (atomIsNull(atom) || atom == kUndefinedAtom) return 0;
        return reinterpret_cast<uint64_t>(core->string(atom));
    case kBuiltinNamespace:
        if (atomIsNull(atom) || atom == kUndefinedAtom) return 0;
        if (atomKind(atom) == kNamespaceType) return pointerWord(atom);
        coerceFailed(toplevel, atom, type);
    case kBuiltinNull:
    case kBuiltinVoid: return 0;
    default: break;
    }
    if (atomIsNull(atom) || atom == kUndefinedAtom) return 0;
    Traits* have = atomKind(atom) == kObjectType ? toplevel->toTraits(atom) : nullptr;
    bool admitted =
        ((kSubtypeAdmittingCodes >> code) & 1) != 0 ? have != nullptr && have->subtypeof(type) : have == type;
    if (!admitted) coerceFailed(toplevel, atom, type);
    return pointerWord(atom);
}

Atom ArgumentCoercion::coerceInPlace(Toplevel* toplevel, Atom atom, Traits* type) {
    BuiltinType code = codeOf(type);
    ZvmCore* core = toplevel->core();
    switch (code) {
    case kBuiltinAny: return atom;
    case kBuiltinBoolean: return atomKind(atom) == kBooleanType ? atom : ZvmCore::booleanAtom(atom);
    // An int atom holds 54 bits: only one in the type's range is already of the type.
    case kBuiltinInt: return atomIsInt32(atom) ? atom : ZvmCore::intToAtom(core->integer(atom));
    case kBuiltinNumber: return atomKind(atom) == kDoubleType ? atom : core->numberAtom(atom);
    case kBuiltinObject: return atom == kUndefinedAtom ? kNullAtom : atom;
    case kBuiltinUint:
        return atomKind(atom) == kIntegerType && atomToInt(atom) == static_cast<uint32_t>(atomToInt(atom))
                   ? atom
                   : ZvmCore::uintToAtom(static_cast<uint32_t>(core->integer(atom)));
    default: break;
    }
    if (((kindMask(atom) >> code) & 1) != 0 || isObjectOfExactly(atom, type)) return atom;
    return toplevel->coerce(atom, type);
}

Atom ArgumentCoercion::boxResult(ZvmCore* core, uint64_t word, const Traits* type) {
    switch (codeOf(type)) {
    case kBuiltinAny:
    case kBuiltinObject:
    case kBuiltinVoid: return static_cast<Atom>(word);
    case kBuiltinBoolean: return word != 0 ? kTrueAtom : kFalseAtom;
    case kBuiltinInt: return ZvmCore::intToAtom(static_cast<int32_t>(word));
    case kBuiltinUint: return ZvmCore::uintToAtom(static_cast<uint32_t>(word));
    case kBuiltinNamespace: return static_cast<Atom>(word) | kNamespaceType;
    case kBuiltinString: return static_cast<Atom>(word) | kStringType;
    case kBuiltinNumber: return core->doubleToAtom(wordDouble(word));
    default: return word == 0 ? kNullAtom : static_cast<Atom>(word) | kObjectType;
    }
}

uint64_t ArgumentCoercion::unboxResult(Atom atom, const Traits* type) {
    switch (codeOf(type)) {
    case kBuiltinAny:
    case kBuiltinObject:
    case kBuiltinVoid: return atom;
    case kBuiltinBoolean: return atom >> 3;
    default: return receiverToNative(atom, type);
    }
}
