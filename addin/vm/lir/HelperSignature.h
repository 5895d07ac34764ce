#pragma once
// The record of a run-time helper that compiled code calls: its address, its signature word and
// the memory regions it may write. The signature word is derived from the helper's C++ type, so a
// record cannot disagree with its function.

#include "vm/lir/LirIns.h"

#include <cstdint>
#include <type_traits>

// Type codes of signature words.
enum HelperType : uint32_t {
    kHelperVoid = 0,
    kHelperI32 = 1,
    kHelperU32 = 2,
    kHelperQuad = 3,  // 64-bit integers, pointers and atoms
    kHelperDouble = 4,
    kHelperFloat = 5,
    kHelperFloat4 = 6,
    kHelperPointer = 7,
};

constexpr uint32_t kHelperConventionShift = 27;
constexpr uint32_t kHelperPureBit = 1u << 30;
constexpr unsigned kHelperMaxArguments = 8;
// Convention code of almost every helper; a few use 0 (x86-64 passes arguments alike for both).
constexpr uint32_t kHelperConventionDefault = 3;

template <class T>
constexpr uint32_t helperTypeCode() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_void_v<U>) {
        return kHelperVoid;
    } else if constexpr (std::is_same_v<U, int32_t>) {
        return kHelperI32;
    } else if constexpr (std::is_same_v<U, uint32_t>) {
        return kHelperU32;
    } else if constexpr (std::is_pointer_v<U> || std::is_same_v<U, int64_t> || std::is_same_v<U, uint64_t> ||
                         std::is_same_v<U, long long> || std::is_same_v<U, unsigned long long>) {
        return kHelperQuad;
    } else if constexpr (std::is_same_v<U, double>) {
        return kHelperDouble;
    } else if constexpr (std::is_same_v<U, float>) {
        return kHelperFloat;
    } else if constexpr (std::is_same_v<U, LirFloat4>) {
        return kHelperFloat4;
    } else {
        static_assert(!sizeof(U*), "a helper takes and returns only 32-bit or 64-bit integers, pointers, "
                                   "doubles, floats and float4");
        return 0;
    }
}

template <class R, class... A>
constexpr uint32_t helperSignatureWord(bool pure, uint32_t convention) {
    static_assert(sizeof...(A) <= kHelperMaxArguments, "a helper takes at most eight arguments");
    uint32_t word = helperTypeCode<R>();
    constexpr uint32_t codes[sizeof...(A) + 1] = {helperTypeCode<A>()..., 0};
    constexpr unsigned count = sizeof...(A);
    // The last argument is in bits 3-5, the one before it in bits 6-8, and so on.
    for (unsigned i = 0; i < count; ++i) {
        word |= codes[i] << (3 + 3 * (count - 1 - i));
    }
    return word | (convention & 3) << kHelperConventionShift | (pure ? kHelperPureBit : 0);
}

// The word of a helper of type R(A...), fixed when the program is compiled.
template <bool Pure, uint32_t Convention, class R, class... A>
inline constexpr uint32_t kHelperSignatureWord = helperSignatureWord<R, A...>(Pure, Convention);

struct HelperSignature {
    const void* function;  // null for an indirect call: the function is the first argument
    uint32_t word;
    uint32_t storeRegions;  // 0 for a pure helper, all ones for every other

    // A helper without side effects: its result depends on its arguments alone.
    template <uint32_t Convention = kHelperConventionDefault, class R, class... A>
    static HelperSignature pure(R (*function)(A...)) {
        return {reinterpret_cast<const void*>(function), kHelperSignatureWord<true, Convention, R, A...>, 0};
    }
    template <uint32_t Convention = kHelperConventionDefault, class R, class... A>
    static HelperSignature impure(R (*function)(A...)) {
        return {reinterpret_cast<const void*>(function), kHelperSignatureWord<false, Convention, R, A...>, kRegionAny};
    }
    // An indirect call: the prototype's first argument is the entry point called.
    template <uint32_t Convention = kHelperConventionDefault, class R, class... A>
    static HelperSignature indirect(R (*)(A...)) {
        return {nullptr, kHelperSignatureWord<false, Convention, R, A...>, kRegionAny};
    }

    uint32_t resultType() const { return word & 7; }
    bool isPure() const { return (word & kHelperPureBit) != 0; }
    uint32_t convention() const { return (word >> kHelperConventionShift) & 3; }
    // The number of groups up to the highest non-zero one.
    unsigned argumentCount() const {
        uint32_t groups = (word >> 3) & 0xFFFFFF;
        unsigned count = 0;
        while (groups != 0) {
            ++count;
            groups >>= 3;
        }
        return count;
    }
    // Type of argument i, counted from the first.
    uint32_t argumentType(unsigned i) const {
        unsigned count = argumentCount();
        return (word >> (3 + 3 * (count - 1 - i))) & 7;
    }
};
static_assert(sizeof(HelperSignature) == 16);

// The compiler pipeline's name for the same record.
using CallDescriptor = HelperSignature;
