#include "vm/exec/InterpreterValueOps.h"

#include <cmath>
#include <cstring>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/NumberUtils.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/ArgumentCoercion.h"
#include "vm/exec/RuntimeHelpers.h"
#include "vm/opcodes/OpcodeTable.h"

namespace {

using Ops = InterpreterValueOps;

Atom intResult(InterpreterFrame& f, int64_t v) {
    return Ops::fitsIntAtom(v) ? intToAtomFast(v) : f.core->doubleToAtom(static_cast<double>(v));
}

}  // namespace

bool InterpreterValueOps::slowBoolean(Atom v) { return ZvmCore::boolean(v); }

Atom InterpreterValueOps::slowConvertI(InterpreterFrame& f, Atom v) { return ZvmCore::intToAtom(f.core->integer(v)); }

Atom InterpreterValueOps::convertU(InterpreterFrame& f, Atom v) {
    if (atomKind(v) == kIntegerType && atomToInt(v) >= 0 && atomToInt(v) <= 0xFFFFFFFFll) return v;
    return ZvmCore::uintToAtom(static_cast<uint32_t>(f.core->integer(v)));
}

Atom InterpreterValueOps::slowConvertD(InterpreterFrame& f, Atom v) { return f.core->numberAtom(v); }

Atom InterpreterValueOps::coerceS(InterpreterFrame& f, Atom v) {
    if (atomKind(v) == kStringType && !atomIsNull(v)) return v;
    if (atomIsNull(v) || v == kUndefinedAtom) return kStringType;  // the null string
    return f.core->string(v)->toAtom();
}

Atom InterpreterValueOps::convertS(InterpreterFrame& f, Atom v) {
    if (atomKind(v) == kStringType && !atomIsNull(v)) return v;
    return f.core->string(v)->toAtom();
}

bool InterpreterValueOps::kindAdmits(Atom v, Traits* type) { return ZvmCore::kindIsType(v, type->builtinType()); }

Atom InterpreterValueOps::coerceTo(InterpreterFrame& f, Atom v, Traits* type) {
    if (type == nullptr || kindAdmits(v, type) || ArgumentCoercion::isObjectOfExactly(v, type)) return v;
    // An int atom inside the range of int or uint is already of that type (returns of int
    // functions come here on every call).
    if (atomKind(v) == kIntegerType) {
        const int64_t n = atomToInt(v);
        const BuiltinType code = type->builtinType();
        if ((code == kBuiltinInt && n == static_cast<int32_t>(n)) ||
            (code == kBuiltinUint && n == static_cast<int64_t>(static_cast<uint32_t>(n)))) {
            return v;
        }
    }
    return f.toplevel->coerce(v, type);
}

Atom InterpreterValueOps::slowAdd(InterpreterFrame& f, Atom a, Atom b) {
    if (bothDouble(a, b)) {
        return f.core->doubleToAtom(ZvmCore::atomToDouble(a) + ZvmCore::atomToDouble(b));
    }
    return opAdd(f.core, a, b);
}

Atom InterpreterValueOps::slowSubtract(InterpreterFrame& f, Atom a, Atom b) {
    if (bothInt(a, b)) return intResult(f, atomToInt(a) - atomToInt(b));
    if (bothDouble(a, b)) return f.core->doubleToAtom(ZvmCore::atomToDouble(a) - ZvmCore::atomToDouble(b));
    double x = f.core->number(a);
    return f.core->doubleToAtom(x - f.core->number(b));
}

Atom InterpreterValueOps::multiply(InterpreterFrame& f, Atom a, Atom b) {
    if (bothDouble(a, b)) return f.core->doubleToAtom(ZvmCore::atomToDouble(a) * ZvmCore::atomToDouble(b));
    double x = f.core->number(a);
    return f.core->doubleToAtom(x * f.core->number(b));
}

Atom InterpreterValueOps::divide(InterpreterFrame& f, Atom a, Atom b) {
    if (bothDouble(a, b)) return f.core->doubleToAtom(ZvmCore::atomToDouble(a) / ZvmCore::atomToDouble(b));
    double x = f.core->number(a);
    return f.core->doubleToAtom(x / f.core->number(b));
}

Atom InterpreterValueOps::modulo(InterpreterFrame& f, Atom a, Atom b) {
    if (bothInt(a, b) && atomToInt(b) != 0) {
        const int64_t r = atomToInt(a) % atomToInt(b);
        // A negative dividend with no remainder gives -0, which only the double path can hold.
        if (r != 0 || atomToInt(a) >= 0) return intToAtomFast(r);
    }
    if (bothDouble(a, b))
        return f.core->doubleToAtom(NumberUtils::modulo(ZvmCore::atomToDouble(a), ZvmCore::atomToDouble(b)));
    double x = f.core->number(a);
    return f.core->doubleToAtom(NumberUtils::modulo(x, f.core->number(b)));
}

Atom InterpreterValueOps::negate(InterpreterFrame& f, Atom v) {
    if (atomKind(v) == kIntegerType && atomToInt(v) != 0 && fitsIntAtom(-atomToInt(v)))
        return intToAtomFast(-atomToInt(v));
    return f.core->doubleToAtom(-f.core->number(v));
}

Atom InterpreterValueOps::slowStep(InterpreterFrame& f, Atom v, int32_t delta) {
    if (atomKind(v) == kIntegerType) return intResult(f, atomToInt(v) + delta);
    if (atomKind(v) == kDoubleType) return f.core->doubleToAtom(ZvmCore::atomToDouble(v) + delta);
    return f.core->increment_d(f.core->numberAtom(v), delta);
}

Atom InterpreterValueOps::slowStepInt(InterpreterFrame& f, Atom v, int32_t delta) {
    if (atomKind(v) == kIntegerType) {
        return ZvmCore::intToAtom(static_cast<int32_t>(static_cast<uint32_t>(low32(v)) + static_cast<uint32_t>(delta)));
    }
    if (atomKind(v) == kDoubleType) {
        // ToInt32, as the slow path and compiled code convert: a saturating truncation would give
        // 3e9 and the string "3000000000" different results.
        uint32_t base = static_cast<uint32_t>(ZvmCore::doubleToInt32(ZvmCore::atomToDouble(v)));
        return ZvmCore::intToAtom(static_cast<int32_t>(base + static_cast<uint32_t>(delta)));
    }
    return f.core->increment_i(v, delta);
}

namespace {
// ToInt32 of both operands of add_i and subtract_i, read as unsigned for wrapping arithmetic.
struct Int32Pair {
    uint32_t x;
    uint32_t y;
};

Int32Pair int32Operands(InterpreterFrame& f, Atom a, Atom b) {
    if (Ops::bothInt(a, b)) return {static_cast<uint32_t>(Ops::low32(a)), static_cast<uint32_t>(Ops::low32(b))};
    if (Ops::bothDouble(a, b)) {
        return {static_cast<uint32_t>(ZvmCore::doubleToInt32(ZvmCore::atomToDouble(a))),
                static_cast<uint32_t>(ZvmCore::doubleToInt32(ZvmCore::atomToDouble(b)))};
    }
    uint32_t x = static_cast<uint32_t>(f.core->integer(a));
    return {x, static_cast<uint32_t>(f.core->integer(b))};
}
}  // namespace

Atom InterpreterValueOps::slowAddInt(InterpreterFrame& f, Atom a, Atom b) {
    Int32Pair p = int32Operands(f, a, b);
    return ZvmCore::intToAtom(static_cast<int32_t>(p.x + p.y));
}

Atom InterpreterValueOps::slowSubtractInt(InterpreterFrame& f, Atom a, Atom b) {
    Int32Pair p = int32Operands(f, a, b);
    return ZvmCore::intToAtom(static_cast<int32_t>(p.x - p.y));
}

Atom InterpreterValueOps::slowMultiplyInt(InterpreterFrame& f, Atom a, Atom b) {
    uint32_t x = static_cast<uint32_t>(f.core->integer(a));
    uint32_t y = static_cast<uint32_t>(f.core->integer(b));
    return ZvmCore::intToAtom(static_cast<int32_t>(x * y));
}

Atom InterpreterValueOps::negateInt(InterpreterFrame& f, Atom v) {
    uint32_t x = static_cast<uint32_t>(f.core->integer(v));
    return ZvmCore::intToAtom(static_cast<int32_t>(0u - x));
}

Atom InterpreterValueOps::bitwise(InterpreterFrame& f, uint8_t opcode, Atom a, Atom b) {
    int32_t x, y;
    if (bothInt(a, b)) {
        x = low32(a);
        y = low32(b);
    } else {
        x = f.core->integer(a);
        y = f.core->integer(b);
    }
    uint32_t ux = static_cast<uint32_t>(x);
    uint32_t shift = static_cast<uint32_t>(y) & 31;
    switch (opcode) {
    case kOp_lshift: return ZvmCore::intToAtom(static_cast<int32_t>(ux << shift));
    case kOp_rshift: return ZvmCore::intToAtom(x >> shift);
    case kOp_urshift: return ZvmCore::uintToAtom(ux >> shift);
    case kOp_bitand: return ZvmCore::intToAtom(x & y);
    case kOp_bitor: return ZvmCore::intToAtom(x | y);
    default: return ZvmCore::intToAtom(x ^ y);
    }
}

Atom InterpreterValueOps::bitnot(InterpreterFrame& f, Atom v) {
    int32_t x = atomKind(v) == kIntegerType ? low32(v) : f.core->integer(v);
    return ZvmCore::intToAtom(~x);
}

Atom InterpreterValueOps::signExtend(InterpreterFrame& f, Atom v, int32_t bits) {
    uint32_t x = static_cast<uint32_t>(f.core->integer(v));
    int32_t shift = 32 - bits;
    return ZvmCore::intToAtom(static_cast<int32_t>(x << shift) >> shift);
}

bool InterpreterValueOps::slowLessThan(InterpreterFrame& f, Atom a, Atom b) {
    if (bothDouble(a, b)) return ZvmCore::atomToDouble(a) < ZvmCore::atomToDouble(b);
    return f.core->compare(a, b) == kTrueAtom;
}

bool InterpreterValueOps::slowLessEquals(InterpreterFrame& f, Atom a, Atom b) {
    if (bothDouble(a, b)) return ZvmCore::atomToDouble(a) <= ZvmCore::atomToDouble(b);
    return f.core->compare(b, a) == kFalseAtom;
}

bool InterpreterValueOps::slowLooseEquals(InterpreterFrame& f, Atom a, Atom b) {
    if (bothInt(a, b)) return a == b;
    if (bothDouble(a, b)) return ZvmCore::atomToDouble(a) == ZvmCore::atomToDouble(b);
    return f.core->equals(a, b) == kTrueAtom;
}

bool InterpreterValueOps::slowStrictEquals(Atom a, Atom b) {
    if (bothInt(a, b)) return a == b;
    if (bothDouble(a, b)) return ZvmCore::atomToDouble(a) == ZvmCore::atomToDouble(b);
    return ZvmCore::stricteq(a, b) == kTrueAtom;
}

int32_t InterpreterValueOps::indexOf(InterpreterFrame& f, Atom v) {
    if (atomKind(v) == kIntegerType) return low32(v);
    if (atomKind(v) == kDoubleType) return ZvmCore::doubleToInt32(ZvmCore::atomToDouble(v));
    // Verified code gives an int or a number; any other value converts as ToInt32 would.
    return f.core->integer(v);
}

Traits* InterpreterValueOps::resolveRuntimeTypeName(InterpreterFrame& f, uint32_t index) {
    ZVM_INTERP_CHECK(index < f.pool->multinameCount(), "multiname index");
    if (index == 0) return nullptr;
    PrecomputedMultinames* names = f.pool->precomputedMultinames();
    TypeNameCache& cache = names->typeCache(index);
    zvm::GC* gc = f.core->gc();
    if (cache.type != nullptr && cache.toplevel == f.toplevel && cache.sweep == gc->sweeps()) return cache.type;
    if (names->at(index).isTypeParameter()) f.core->stackCheck(f.toplevel);
    Traits* type = f.pool->resolveTypeName(index, f.toplevel, true);
    if (!gc->isSweeping()) cache = {type, f.toplevel, gc->sweeps()};
    return type;
}

Atom InterpreterValueOps::typeOf(InterpreterFrame& f, Atom v) { return f.core->_typeof(v)->toAtom(); }

Atom InterpreterValueOps::load(InterpreterFrame& f, uint8_t opcode, Atom address) {
    uint32_t at = static_cast<uint32_t>(f.core->integer(address));
    DomainEnv* env = f.binding->abcScope()->domainEnv();
    // Code that runs outside any domain environment has no memory: every access is out of range.
    if (env == nullptr) throwDomainMemoryRange(f.binding);
    uint8_t* base = env->memoryBase();
    uint64_t size = env->memorySize();
    uint64_t width = opcode == kOp_li8 ? 1 : opcode == kOp_li16 ? 2 : opcode == kOp_lf64 ? 8 : 4;
    if (uint64_t{at} + width > size) throwDomainMemoryRange(f.binding);
    const uint8_t* p = base + at;
    switch (opcode) {
    case kOp_li8: return ZvmCore::intToAtom(domainLoadU8(p));
    case kOp_li16: return ZvmCore::intToAtom(domainLoadU16(p));
    case kOp_li32: return ZvmCore::intToAtom(domainLoad32(p));
    case kOp_lf32: return f.core->doubleToAtom(domainLoadF32(p));
    default: return f.core->doubleToAtom(domainLoadF64(p));
    }
}

void InterpreterValueOps::store(InterpreterFrame& f, uint8_t opcode, Atom value, Atom address) {
    bool isFloat = opcode == kOp_sf32 || opcode == kOp_sf64;
    int32_t iv = 0;
    double dv = 0;
    if (isFloat) {
        dv = f.core->number(value);
    } else {
        iv = f.core->integer(value);
    }
    uint32_t at = static_cast<uint32_t>(f.core->integer(address));
    DomainEnv* env = f.binding->abcScope()->domainEnv();
    // Code that runs outside any domain environment has no memory: every access is out of range.
    if (env == nullptr) throwDomainMemoryRange(f.binding);
    uint8_t* base = env->memoryBase();
    uint64_t size = env->memorySize();
    uint64_t width = opcode == kOp_si8 ? 1 : opcode == kOp_si16 ? 2 : opcode == kOp_sf64 ? 8 : 4;
    if (uint64_t{at} + width > size) throwDomainMemoryRange(f.binding);
    uint8_t* p = base + at;
    switch (opcode) {
    case kOp_si8: domainStore8(p, iv); break;
    case kOp_si16: domainStore16(p, iv); break;
    case kOp_si32: domainStore32(p, iv); break;
    case kOp_sf32: domainStoreF32(p, dv); break;
    default: domainStoreF64(p, dv); break;
    }
}
