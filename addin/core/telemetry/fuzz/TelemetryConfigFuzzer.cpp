// The telemetry configuration file's text: key lines, values, address and port checks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/telemetry/TelemetryConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TelemetryConfig config;
    config.LoadText(text.c_str(), text.size());
    if (config.port < 1 || config.port > 65535) __builtin_trap();
    if (config.stage3dOn && !config.stage3dAllowed) __builtin_trap();
    if (config.samplerOn && !config.samplerAllowed) __builtin_trap();
    return 0;
}
