// Reads arbitrary bytes as a lossless bitmap record (its first byte picks the tag with alpha or
// without), decoded as pixels and kept indexed: a decode that succeeds has the size its head
// names, an indexed one a table of at most 256 colours.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/sobject/SBitmap.h"
#include "core/splay/LosslessBits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool withAlpha = (data[0] & 1) != 0;
    const uint8_t* body = data + 1;
    const auto length = static_cast<int32_t>(size - 1);
    for (const bool indexed : {false, true}) {
        SBitmap bitmap;
        if (!DecodeLosslessBits(body, length, withAlpha, &bitmap, indexed)) continue;
        if (bitmap.GetWidth() != (body[1] | body[2] << 8) || bitmap.GetHeight() != (body[3] | body[4] << 8))
            __builtin_trap();
        if (!indexed) continue;
        int32_t count = 0;
        std::memcpy(&count, bitmap.GetColorTable(), sizeof count);
        if (bitmap.GetFormat() != SBitmap::kFormat8BitIndexed || count < 1 || count > SBitmap::kColorTableEntries)
            __builtin_trap();
    }
    return 0;
}
