// UTF-8 to UTF-16 in both modes, and the input's units back to UTF-8: counts match what is
// written, lenient decoding never fails, and every encoding decodes strictly.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vm/core/Utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto count = static_cast<int32_t>(size);
    for (bool strict : {false, true}) {
        int32_t needed = Utf::toUtf16(data, count, nullptr, 0, strict);
        if (needed < 0) {
            if (!strict) std::abort();
            continue;
        }
        std::vector<char16_t> units(static_cast<size_t>(needed) + 1);
        if (Utf::toUtf16(data, count, units.data(), needed, strict) != needed) std::abort();
        if (needed > 0 && Utf::toUtf16(data, count, units.data(), needed - 1, strict) != -1) std::abort();
    }
    std::vector<char16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    int32_t bytes = Utf::toUtf8(units.data(), static_cast<int32_t>(units.size()), nullptr, 0);
    std::vector<uint8_t> out(static_cast<size_t>(bytes) + 1);
    if (Utf::toUtf8(units.data(), static_cast<int32_t>(units.size()), out.data(), bytes) != bytes) std::abort();
    if (Utf::toUtf16(out.data(), bytes, nullptr, 0, true) < 0) std::abort();
    uint32_t value = 0;
    int32_t n = Utf::decodeSequence(data, count, value, true);
    if (n != 0) {
        uint8_t again[6];
        if (Utf::encodeCodePoint(value, again) != n) std::abort();
    }
    return 0;
}
