// Applies arbitrary text as administrator, OEM and support settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Settings/AdminConfigKeys.h"
#include "core/Settings/AdminSettings.h"
#include "core/Settings/ConfigFileReader.h"
#include "platform/PlayerTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* end = text.data() + text.size();
    AdminSettings settings;
    ScanConfigEntries(text.data(), text.size(), [&](const char* entry) {
        ApplyAdminEntry(settings, entry, end);
        ApplyOemEntry(settings, entry, end, [&](const char* e) { (void)ConfigLineValue(e, text.data(), text.size()); });
        ApplySupportEntry(settings, entry, end);
    });
    return 0;
}
