#pragma once
// The interpreter's value operations: conversions, arithmetic, bitwise operations, comparisons,
// type tests, iteration and domain memory. Two integer atoms and two boxed doubles take the inline
// fast paths; everything else calls the engine's conversions, which may run script code and
// throw (the loop stores the exception pc before).

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/exec/InterpreterFrame.h"

class Traits;

class InterpreterValueOps {
public:
    // Integer atoms keep a signed 54-bit payload.
    static constexpr int64_t kMaxIntAtom = (int64_t{1} << 53) - 1;
    static constexpr int64_t kMinIntAtom = -(int64_t{1} << 53);

    static bool bothInt(Atom a, Atom b) {
        return (a & b & kAtomTagMask) == kIntegerType && atomKind(a | b) == kIntegerType;
    }
    static bool bothObject(Atom a, Atom b) { return atomKind(a) == kObjectType && atomKind(b) == kObjectType; }
    static bool bothDouble(Atom a, Atom b) { return atomKind(a) == kDoubleType && atomKind(b) == kDoubleType; }
    static bool fitsIntAtom(int64_t v) { return v >= kMinIntAtom && v <= kMaxIntAtom; }
    static int32_t low32(Atom intAtom) { return static_cast<int32_t>(static_cast<uint32_t>(atomToInt(intAtom))); }

    static bool toBoolean(Atom v) {
        if (atomKind(v) == kBooleanType) return v == kTrueAtom;
        if (atomKind(v) == kIntegerType) return atomToInt(v) != 0;
        return slowBoolean(v);
    }

    // ---- Conversions.
    static Atom convertI(InterpreterFrame& f, Atom v) {
        return atomKind(v) == kIntegerType ? intToAtomFast(low32(v)) : slowConvertI(f, v);
    }
    static Atom convertU(InterpreterFrame& f, Atom v);
    static Atom convertD(InterpreterFrame& f, Atom v) {
        return atomKind(v) == kDoubleType || atomKind(v) == kIntegerType ? v : slowConvertD(f, v);
    }
    static Atom coerceS(InterpreterFrame& f, Atom v);
    static Atom convertS(InterpreterFrame& f, Atom v);
    // The value of the type, or null for any; kept when its kind admits the type without
    // conversion, else converted by the toplevel's coercion (which may throw).
    static Atom coerceTo(InterpreterFrame& f, Atom v, Traits* type);
    // The interpreter's fast admission table: never for int or uint, whose range an integer atom
    // may leave.
    static bool kindAdmits(Atom v, Traits* type);

    // ---- Arithmetic.
    static Atom add(InterpreterFrame& f, Atom a, Atom b) {
        if (bothInt(a, b)) {
            int64_t sum = atomToInt(a) + atomToInt(b);
            if (fitsIntAtom(sum)) return intToAtomFast(sum);
        }
        return slowAdd(f, a, b);
    }
    static Atom subtract(InterpreterFrame& f, Atom a, Atom b) {
        if (bothInt(a, b)) {
            int64_t difference = atomToInt(a) - atomToInt(b);
            if (fitsIntAtom(difference)) return intToAtomFast(difference);
        }
        return slowSubtract(f, a, b);
    }
    static Atom multiply(InterpreterFrame& f, Atom a, Atom b);
    static Atom divide(InterpreterFrame& f, Atom a, Atom b);
    static Atom modulo(InterpreterFrame& f, Atom a, Atom b);
    static Atom negate(InterpreterFrame& f, Atom v);
    // increment/decrement and the local forms (delta +1 or -1).
    static Atom step(InterpreterFrame& f, Atom v, int32_t delta) {
        if (atomKind(v) == kIntegerType) {
            int64_t sum = atomToInt(v) + delta;
            if (fitsIntAtom(sum)) return intToAtomFast(sum);
        }
        return slowStep(f, v, delta);
    }
    // The _i forms: 32-bit wrap, inline for integer atoms.
    static Atom stepInt(InterpreterFrame& f, Atom v, int32_t delta) {
        return atomKind(v) == kIntegerType ? wrapped(static_cast<uint32_t>(low32(v)) + static_cast<uint32_t>(delta))
                                           : slowStepInt(f, v, delta);
    }
    static Atom addInt(InterpreterFrame& f, Atom a, Atom b) {
        return bothInt(a, b) ? wrapped(static_cast<uint32_t>(low32(a)) + static_cast<uint32_t>(low32(b)))
                             : slowAddInt(f, a, b);
    }
    static Atom subtractInt(InterpreterFrame& f, Atom a, Atom b) {
        return bothInt(a, b) ? wrapped(static_cast<uint32_t>(low32(a)) - static_cast<uint32_t>(low32(b)))
                             : slowSubtractInt(f, a, b);
    }
    static Atom multiplyInt(InterpreterFrame& f, Atom a, Atom b) {
        return bothInt(a, b) ? wrapped(static_cast<uint32_t>(low32(a)) * static_cast<uint32_t>(low32(b)))
                             : slowMultiplyInt(f, a, b);
    }
    static Atom negateInt(InterpreterFrame& f, Atom v);

    // ---- Bitwise (opcode of lshift .. bitxor).
    static Atom bitwise(InterpreterFrame& f, uint8_t opcode, Atom a, Atom b);
    static Atom bitnot(InterpreterFrame& f, Atom v);
    // sxi1, sxi8, sxi16 by the width 1, 8 or 16.
    static Atom signExtend(InterpreterFrame& f, Atom v, int32_t bits);

    // ---- Comparisons: a < b, a <= b, a > b, a >= b; each false when a side is NaN.
    static bool lessThan(InterpreterFrame& f, Atom a, Atom b) {
        return bothInt(a, b) ? atomToInt(a) < atomToInt(b) : slowLessThan(f, a, b);
    }
    static bool lessEquals(InterpreterFrame& f, Atom a, Atom b) {
        return bothInt(a, b) ? atomToInt(a) <= atomToInt(b) : slowLessEquals(f, a, b);
    }
    static bool greaterThan(InterpreterFrame& f, Atom a, Atom b) { return lessThan(f, b, a); }
    static bool greaterEquals(InterpreterFrame& f, Atom a, Atom b) { return lessEquals(f, b, a); }
    // ifeq/ifne, equals and the strict forms with their fast paths. Two object atoms (null among
    // them) are equal when they are the same; an object is never equal to null, whatever its
    // class (an XMLList answers true only for undefined). Only two distinct objects, which may be
    // XML values or qualified names, need the engine.
    static bool looseEquals(InterpreterFrame& f, Atom a, Atom b) {
        if (bothInt(a, b)) return a == b;
        if (bothObject(a, b) && (a == b || a == kNullAtom || b == kNullAtom)) return a == b;
        return slowLooseEquals(f, a, b);
    }
    static bool strictEquals(Atom a, Atom b) {
        if (bothInt(a, b)) return a == b;
        // Distinct objects may still be one XML node.
        if (bothObject(a, b) && (a == b || a == kNullAtom || b == kNullAtom)) return a == b;
        return slowStrictEquals(a, b);
    }

    // ---- lookupswitch's index and the iteration index: low 32 bits of an integer, else the
    // boxed double truncated.
    static int32_t indexOf(InterpreterFrame& f, Atom v);

    // ---- Type tests.
    // The type a multiname of the pool names (null: any); parameterised names are applied.
    static Traits* resolveRuntimeTypeName(InterpreterFrame& f, uint32_t index);
    static Atom typeOf(InterpreterFrame& f, Atom v);

    // ---- Domain memory: the load (li8 .. lf64) or store (si8 .. sf64) of the opcode.
    static Atom load(InterpreterFrame& f, uint8_t opcode, Atom address);
    static void store(InterpreterFrame& f, uint8_t opcode, Atom value, Atom address);

private:
    static bool slowBoolean(Atom v);
    static bool slowLooseEquals(InterpreterFrame& f, Atom a, Atom b);
    static bool slowStrictEquals(Atom a, Atom b);
    // What the inline forms above leave to the engine's conversions.
    static Atom slowConvertI(InterpreterFrame& f, Atom v);
    static Atom slowConvertD(InterpreterFrame& f, Atom v);
    static Atom slowSubtract(InterpreterFrame& f, Atom a, Atom b);
    static Atom slowAdd(InterpreterFrame& f, Atom a, Atom b);
    static Atom slowStep(InterpreterFrame& f, Atom v, int32_t delta);
    static bool slowLessThan(InterpreterFrame& f, Atom a, Atom b);
    static bool slowLessEquals(InterpreterFrame& f, Atom a, Atom b);
    static Atom slowStepInt(InterpreterFrame& f, Atom v, int32_t delta);
    static Atom slowAddInt(InterpreterFrame& f, Atom a, Atom b);
    static Atom slowSubtractInt(InterpreterFrame& f, Atom a, Atom b);
    static Atom slowMultiplyInt(InterpreterFrame& f, Atom a, Atom b);
    // The int atom of a 32-bit result read as signed.
    static Atom wrapped(uint32_t bits) { return intToAtomFast(static_cast<int32_t>(bits)); }
};
