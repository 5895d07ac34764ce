#pragma once
// How the engine runs script methods: the execution manager reads it on every decision, the host
// fills it from its settings when it builds the engine.

#include <cstdint>

enum RunMode : int32_t {
    kRunMixed = 0,
    kRunCompileAll = 1,
    kRunInterpretOnly = 2,
};

struct VmConfig {
    // Bits of jitFlags.
    static constexpr uint16_t kJitCse = 0x0001;
    static constexpr uint16_t kJitSse = 0x0004;
    static constexpr uint16_t kJitHardening = 0x0400 | 0x0800 | 0x1000;

    uint16_t jitFlags = kJitCse;
    bool inlining = true;
    RunMode runMode = kRunMixed;
    // The start value of every method's countdown of calls and loop back-edges.
    uint32_t osrThreshold = 0;
    bool osrEnabled = true;
    uint32_t profileLevel = 0;
    // A method that does not compile throws the uncatchable "JIT failed" instead of running
    // interpreted.
    bool compileFailureFatal = false;
    // Compiled code reads Array elements by an int or uint index, and reads and writes vector
    // elements, in place while the index is below the store's checked length; the element
    // helpers take the rest. On by default, as the fast form of a JIT's element access.
    bool inlineArrayElements = true;
    bool inlineVectorElements = true;
    // Compiled code adds int atoms inline, and narrows Number indexes made by adding or
    // subtracting integral values to int element access, before it falls back to the helpers.
    bool inlineIntegerFastPaths = true;
    // The engine-wide form of CompatFlags::xmlChildValuesUnconverted, for every running code.
    bool xmlChildValuesUnconverted = false;
};
