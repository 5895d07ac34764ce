// Looks resources up in arbitrary fork bytes and reads a version text from what it finds.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/ResourceFork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int16_t id : {int16_t{2}, int16_t{128}}) {
        for (uint32_t type : {ResourceType("vers"), ResourceType("data")}) {
            const uint8_t* resource = nullptr;
            uint32_t length = 0;
            if (!FindResource(data, size, type, id, &resource, &length)) continue;
            if (resource < data || resource + length > data + size) __builtin_trap();
            (void)VersionStringFromResource(resource, length);
        }
    }
    (void)VersionStringFromResource(data, static_cast<uint32_t>(size));
    return 0;
}
