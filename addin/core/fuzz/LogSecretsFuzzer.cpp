// Masks the secrets of arbitrary text and checks that no value after a marker survives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/RuntimeLog.h"
#include "core/ZorvelString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text.erase(std::strlen(text.c_str()));  // the strings hold no NUL
    ZorvelString s(text.c_str());
    SnipLogSecrets(s);
    const std::string out = s.c_str();
    for (const char* marker : {"ticket=", "password="}) {
        for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
            const size_t value = at + std::strlen(marker);
            // Each marker is followed by the mask, which runs to a '&' or the end, or the marker
            // is itself part of a masked value ("ticket=password=...").
            const bool masked =
                out.compare(value, 9, "<Snipped>") == 0 && (value + 9 == out.size() || out[value + 9] == '&');
            const size_t before = out.rfind("<Snipped>", at);
            const bool insideMask = before != std::string::npos && before + 9 > at;
            if (!masked && !insideMask) std::abort();
        }
    }
    return 0;
}
