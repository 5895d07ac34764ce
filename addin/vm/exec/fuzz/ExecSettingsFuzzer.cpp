// Administrator settings values as any bytes: each of the seven keys takes a line of the input
// (absent when the input has fewer lines); applying them never fails, and the run mode stays one
// of the three.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vm/exec/ExecSettings.h"

namespace {

void ignoreTrace(void*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<std::string>* fields[7];
    JitSettings settings;
    fields[0] = &settings.as3Jit;
    fields[1] = &settings.as3Osr;
    fields[2] = &settings.as3Cse;
    fields[3] = &settings.as3Inline;
    fields[4] = &settings.as3Hardening;
    fields[5] = &settings.as3Sse;
    fields[6] = &settings.as3Prof;
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (auto* field : fields) {
        if (start > text.size()) break;
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        *field = text.substr(start, end - start);
        start = end + 1;
    }
    VmConfig config;
    int32_t outOfRange = ExecSettings::apply(settings, config, &ignoreTrace, nullptr);
    if (outOfRange < 0 || outOfRange > 3) std::abort();
    if (config.runMode != kRunMixed && config.runMode != kRunInterpretOnly && config.runMode != kRunCompileAll) {
        std::abort();
    }
    return 0;
}
