#pragma once
// Script values: 64-bit words with a type tag in the low three bits.

#include <cstdint>

using Atom = uintptr_t;

enum AtomTag : uintptr_t {
    kObjectType = 1,
    kStringType = 2,
    kNamespaceType = 3,
    kSpecialType = 4,
    kBooleanType = 5,
    kIntegerType = 6,
    kDoubleType = 7,
};

constexpr uintptr_t kAtomTagMask = 7;
// Every word below 4 reads as null; 0 is the empty atom of fresh slots.
constexpr Atom kEmptyAtom = 0;
constexpr Atom kNullAtom = 1;
// The null string: a string atom without a string.
constexpr Atom kNullStringAtom = kStringType;
constexpr Atom kUndefinedAtom = 4;
constexpr Atom kFalseAtom = 5;
constexpr Atom kTrueAtom = 13;

inline uintptr_t atomKind(Atom atom) { return atom & kAtomTagMask; }
inline void* atomPtr(Atom atom) { return reinterpret_cast<void*>(atom & ~kAtomTagMask); }
inline bool atomIsNull(Atom atom) { return atom < 4; }
// Objects, strings and namespaces are reference counted; boxed doubles are plain collected memory.
inline bool atomIsCounted(Atom atom) {
    uintptr_t kind = atomKind(atom);
    return kind >= kObjectType && kind <= kNamespaceType && (atom & ~kAtomTagMask) != 0;
}
inline bool atomIsPointer(Atom atom) {
    uintptr_t kind = atomKind(atom);
    return (kind == kDoubleType || (kind >= kObjectType && kind <= kNamespaceType)) && (atom & ~kAtomTagMask) != 0;
}
inline Atom intToAtomFast(int64_t value) { return (static_cast<uint64_t>(value) << 3) | kIntegerType; }
inline int64_t atomToInt(Atom atom) { return static_cast<int64_t>(atom) >> 3; }
// An int atom whose value is in int's range: already a value of type int.
inline bool atomIsInt32(Atom atom) {
    return atomKind(atom) == kIntegerType && atomToInt(atom) == static_cast<int32_t>(atomToInt(atom));
}
