// Reads arbitrary bytes as an ID3 tag, every frame and the integer readers past the end: a
// damaged tag ends or is refused, never a read out of range or an allocation beyond the limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/sdoactions/Id3Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Id3Reader reader;
    if (reader.ReadHeader(data, static_cast<int32_t>(size)) < 0) return 0;
    std::string id, text, description;
    for (int32_t i = 0; i < 4096 && reader.NextFrame(&id, &text, &description); ++i) {
    }
    uint32_t value = 0;
    uint8_t bytes[8];
    reader.ReadInt(4, true, &value);
    reader.ReadBytes(8, bytes, true);
    return 0;
}
