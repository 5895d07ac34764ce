// Any bytes through the header and the decode, for movie versions on both sides of the gamma and
// size rules: every chunk, row and pixel stays inside the data and the bitmap.
#include <cstddef>
#include <cstdint>

#include "core/CorePlayer/CorePlayer.h"
#include "core/pngdecoder/PngDecoder.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"

namespace {
// Larger pictures are only sized: their zeroed buffers would just take time.
constexpr int64_t kMaxFuzzPixels = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    SetPlayerTraceObserver([](const char*) {});
    static CorePlayer player;
    player.SetCurrentDwzVersion(data[0] & 1 ? 13 : 10);
    SBitmap bitmap;
    PngDecoder decoder(data + 1, static_cast<uint32_t>(size - 1), &bitmap, &player);
    if (decoder.ReadHeader() && static_cast<int64_t>(decoder.Width()) * decoder.Height() <= kMaxFuzzPixels)
        decoder.Decode();
    SetPlayerTraceObserver(nullptr);
    return 0;
}
