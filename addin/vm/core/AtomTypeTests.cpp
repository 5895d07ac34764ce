// The language's type test of an atom against a type.
#include <cmath>
#include <cstdint>

#include "vm/core/BuiltinType.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"

namespace {

// Per atom kind (null atoms count as kind 0): the builtin type codes every atom of the kind is.
constexpr uint32_t bitOf(BuiltinType code) { return 1u << code; }
constexpr uint32_t kKindTypes[8] = {
    bitOf(kBuiltinNull),
    bitOf(kBuiltinObject),
    bitOf(kBuiltinObject) | bitOf(kBuiltinString),
    bitOf(kBuiltinObject) | bitOf(kBuiltinNamespace),
    bitOf(kBuiltinVoid),
    bitOf(kBuiltinObject) | bitOf(kBuiltinBoolean),
    bitOf(kBuiltinObject) | bitOf(kBuiltinNumber),
    bitOf(kBuiltinObject) | bitOf(kBuiltinNumber),
};
static_assert(kKindTypes[2] == 0x12000 && kKindTypes[4] == 0x800000 && kKindTypes[6] == 0x3000);

bool fitsInt(double d) {
    if (!(d >= INT32_MIN && d <= INT32_MAX)) return false;
    return static_cast<double>(static_cast<int32_t>(d)) == d;
}

bool fitsUint(double d) {
    if (!(d >= 0 && d < 4294967296.0)) return false;
    return static_cast<double>(static_cast<uint32_t>(d)) == d;
}

}  // namespace

bool ZvmCore::kindIsType(Atom atom, uint32_t code) {
    uintptr_t kind = atomIsNull(atom) ? 0 : atomKind(atom);
    return code < 32 && ((kKindTypes[kind] >> code) & 1) != 0;
}

bool ZvmCore::istype(Atom atom, const Traits* traits) {
    if (traits == nullptr) return true;
    uintptr_t kind = atomIsNull(atom) ? 0 : atomKind(atom);
    BuiltinType code = traits->builtinType();
    if (kindIsType(atom, code)) return true;
    switch (kind) {
    case kDoubleType: {
        double d = atomToDouble(atom);
        if (code == kBuiltinInt) return fitsInt(d);  // -0 passes: it compares equal to 0
        if (code == kBuiltinUint) return fitsUint(d);
        return false;
    }
    case kIntegerType: {
        int64_t v = atomToInt(atom);
        if (code == kBuiltinInt) return v >= INT32_MIN && v <= INT32_MAX;
        if (code == kBuiltinUint) return v >= 0 && v <= UINT32_MAX;
        return false;
    }
    case kObjectType: {
        Traits* own = static_cast<ZvmObject*>(atomPtr(atom))->traits();
        return own != nullptr && own->subtypeof(traits);
    }
    default: return false;
    }
}
