#include "core/telemetry/TelemetryConfig.h"

#include <cstring>

#include "core/CoreFileSystem.h"
#include "core/Settings/ConfigFileReader.h"
#include "core/Settings/SettingsFiles.h"

namespace {

// In the order they are tried on a key line.
const char* const kKeys[] = {"TelemetryAddress", "TelemetryPassword",    "SamplerEnabled",
                             "Stage3DCapture",   "DisplayObjectCapture", "CPUCapture"};

bool IsTrue(const std::string& value) { return value == "1" || value == "true" || value == "yes" || value == "on"; }

}  // namespace

void TelemetryConfig::ApplyLine(const char* entry, const char* end) {
    for (const char* key : kKeys) {
        if (EntryHasKey(entry, end, key)) {
            SetKey(key, ConfigValueAfter(entry, std::strlen(key), end));
            return;
        }
    }
}

void TelemetryConfig::LoadText(const char* text, size_t length) {
    ScanConfigEntries(text, length, [&](const char* entry) { ApplyLine(entry, text + length); });
}

void TelemetryConfig::Load(CoreFileSystem& fs) {
    ZorvelFileString home;
    if (!fs.GetLogLocation(0, &home) || home.IsEmpty()) return;
    for (const char* name : {kFileName, kFallbackFileName}) {
        ZorvelFileString path(home);
        path.AppendComponent(name);
        auto apply = [this](void*, const char* entry, const char* text, size_t length) {
            ApplyLine(entry, text + length);
        };
        if (ReadConfigFile(fs, path, apply, nullptr)) return;
    }
}

void TelemetryConfig::SetKey(const char* key, const std::string& value) {
    std::string k(key);
    if (k == "TelemetryAddress") {
        if (value.empty()) return;
        size_t colon = value.find(':');
        if (colon == std::string::npos) {
            address = value;
            return;
        }
        if (value.find(':', colon + 1) != std::string::npos || colon == 0) return;
        size_t i = colon + 1;
        bool negative = i < value.size() && value[i] == '-';
        if (negative) ++i;
        int64_t number = 0;
        for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
            number = number * 10 + (value[i] - '0');
            if (number > 65535) break;  // out of range whatever follows
        }
        if (negative) number = -number;
        if (number < 1 || number > 65535) return;
        address = value.substr(0, colon);
        port = static_cast<uint32_t>(number);
    } else if (k == "TelemetryPassword") {
        password = value;
    } else if (k == "SamplerEnabled") {
        samplerAllowed = value == "standby" || IsTrue(value);
        samplerOn = value != "standby" && IsTrue(value);
    } else if (k == "Stage3DCapture") {
        stage3dAllowed = value == "standby" || IsTrue(value);
        stage3dOn = value != "standby" && IsTrue(value);
    } else if (k == "DisplayObjectCapture") {
        displayObjectsAllowed = IsTrue(value);
    } else if (k == "CPUCapture") {
        cpuCapture = IsTrue(value);
    }
}
