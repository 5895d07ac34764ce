#pragma once
// A native entry that records its calls, for checking invoker thunks beside the generic invoker:
// installed as a method's native entry, it keeps the argument area it was given and returns the
// word (or, for a Number result, the double) set beforehand.

#include <cstdint>
#include <string>
#include <vector>

#include "vm/core/MethodInfo.h"

class ThunkProbe {
public:
    // Replaces the method's native entry; after its first binding, which gives it the manager's.
    static void install(MethodInfo* method);
    // What the next calls return, and a cleared record.
    static void prepare(uint64_t word, double number);
    // "argc 2 area 0 5 ffffffff" of the last call (argc -1: none), int slots by their low 32 bits
    // (what the callee reads), non-null String slots by their text.
    static std::string describeCall(MethodSignature* signature);

private:
    static uint64_t entry(MethodBinding* binding, int32_t argc, uint64_t* area);
    static double numberEntry(MethodBinding* binding, int32_t argc, uint64_t* area);

    static inline int32_t s_argc = -1;
    static inline std::vector<uint64_t> s_area;
    static inline uint64_t s_word = 0;
    static inline double s_number = 0;
};
