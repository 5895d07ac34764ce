#include "vm/exec/ExecSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

int64_t settingNumber(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE) return 0;
    return value;
}

// Switches default on: only a plain "off" form turns one off.
bool settingSwitch(const std::optional<std::string>& text) {
    if (!text) return true;
    for (const char* off : {"false", "0", "off", "no"}) {
        if (strcasecmp(text->c_str(), off) == 0) return false;
    }
    return true;
}

}  // namespace

int32_t ExecSettings::apply(const JitSettings& settings, VmConfig& config, Trace trace, void* context) {
    int32_t outOfRange = 0;
    char line[96];
    auto emit = [&](const char* text) { trace(context, text); };

    RunMode mode = kRunMixed;
    if (settings.as3Jit) {
        int64_t jit = settingNumber(*settings.as3Jit);
        if (jit == 0)
            mode = kRunInterpretOnly;
        else if (jit == 2)
            mode = kRunCompileAll;
        if (jit < 0 || jit > 2) ++outOfRange;
    }
    config.runMode = mode;
    std::snprintf(line, sizeof line, "JIT mode: %d\n", static_cast<int>(mode));
    emit(line);

    if (settings.as3Osr) {
        int64_t osr = settingNumber(*settings.as3Osr);
        if (osr < 0) {
            ++outOfRange;
        } else if (osr == 0) {
            config.osrEnabled = false;
            config.osrThreshold = 0;
            emit("JIT OSR disabled (supersedes opt-in)\n");
        } else {
            config.osrThreshold = osr > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(osr);
        }
    }
    std::snprintf(line, sizeof line, "JIT OSR threshold (default): %u\n", config.osrThreshold);
    emit(line);

    bool cse = settingSwitch(settings.as3Cse);
    if (!cse) config.jitFlags &= static_cast<uint16_t>(~VmConfig::kJitCse);
    std::snprintf(line, sizeof line, "JIT CSE: %s\n", cse ? "on" : "off");
    emit(line);

    config.inlining = config.inlining && settingSwitch(settings.as3Inline);
    std::snprintf(line, sizeof line, "JIT inlining: %s\n", config.inlining ? "on" : "off");
    emit(line);

    bool hardening = settingSwitch(settings.as3Hardening);
    if (hardening) {
        config.jitFlags |= VmConfig::kJitHardening;
    } else {
        config.jitFlags &= static_cast<uint16_t>(~VmConfig::kJitHardening);
    }
    std::snprintf(line, sizeof line, "JIT hardening: %s\n", hardening ? "on" : "off");
    emit(line);

    if (!settingSwitch(settings.as3Sse)) config.jitFlags &= static_cast<uint16_t>(~VmConfig::kJitSse);

    if (settings.as3Prof) {
        int64_t profile = settingNumber(*settings.as3Prof);
        if (profile < 0) {
            ++outOfRange;
        } else {
            config.profileLevel = profile > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(profile);
        }
    }
    std::snprintf(line, sizeof line, "JIT profile level: %u\n", config.profileLevel);
    emit(line);
    return outOfRange;
}
