#pragma once
// What the LIR stages read of the engine's configuration; the execution manager fills it from
// its own settings (its JIT flags word: fromJitFlags).

#include <cstdint>

struct LirConfig {
    static constexpr uint32_t kJitFlagRedundancyFilter = 1u << 0;
    static constexpr uint32_t kJitFlagHardening = 1u << 12;

    // Constants from the bytecode are to be disguised in machine code.
    bool blindConstants = false;
    // The writer chain has a redundancy filter.
    bool redundancyFilter = true;
    // Element reads of Arrays and element reads and writes of vectors in place (the engine's
    // inlineArrayElements and inlineVectorElements).
    bool inlineArrayElements = true;
    bool inlineVectorElements = true;
    // Inline int-atom arithmetic and 32-bit Number index narrowing (the engine's
    // inlineIntegerFastPaths).
    bool inlineIntegerFastPaths = true;
    // Calls and coercions that read the fields of the engine's objects in place (a function
    // object's binding, a binding's method and native entry, an object's class).
    bool inlineObjectReads = true;

    static LirConfig fromJitFlags(uint32_t jitFlags) {
        LirConfig config;
        config.blindConstants = (jitFlags & kJitFlagHardening) != 0;
        config.redundancyFilter = (jitFlags & kJitFlagRedundancyFilter) != 0;
        return config;
    }
};
