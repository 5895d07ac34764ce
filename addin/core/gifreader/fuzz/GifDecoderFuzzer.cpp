// Any bytes through the header and the decode, with and without a bitmap: codes, strings and
// pixels stay inside the workspace, the data and the bitmap.
#include <cstddef>
#include <cstdint>

#include "core/gifreader/GifDecoder.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    SetPlayerTraceObserver([](const char*) {});
    // Screens beyond a million pixels are only parsed: their bitmaps would just take time.
    GifDecoder probe(data, static_cast<uint32_t>(size), nullptr);
    const bool small = probe.ReadHeader() && int64_t{probe.ScreenWidth()} * probe.ScreenHeight() <= (1 << 20);
    SBitmap bitmap;
    GifDecoder decoder(data, static_cast<uint32_t>(size), small && size % 2 == 0 ? &bitmap : nullptr);
    if (decoder.ReadHeader()) decoder.Decode();
    SetPlayerTraceObserver(nullptr);
    return 0;
}
