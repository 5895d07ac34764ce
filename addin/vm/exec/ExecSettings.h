#pragma once
// The administrator settings of the execution policy, applied to an engine's VmConfig when the
// host builds it, each traced as it is applied.

#include <cstdint>
#include <optional>
#include <string>

#include "vm/core/VmConfig.h"

// The values as the settings file gives them; absent: the file has no such line.
struct JitSettings {
    std::optional<std::string> as3Jit;
    std::optional<std::string> as3Osr;
    std::optional<std::string> as3Cse;
    std::optional<std::string> as3Inline;
    std::optional<std::string> as3Hardening;
    std::optional<std::string> as3Sse;
    std::optional<std::string> as3Prof;
};

class ExecSettings {
public:
    using Trace = void (*)(void* context, const char* line);

    // Returns how many values were out of their range (AS3JIT above 2 or below 0, a negative
    // AS3OSR or AS3Prof): the host reports them as assertion failures. A number that does not
    // parse counts as 0.
    static int32_t apply(const JitSettings& settings, VmConfig& config, Trace trace, void* context);
};
