// Any bytes through attach, size and decode: failures come back as codes, the library never
// jumps past us, nothing is read outside the data.
#include <cstddef>
#include <cstdint>

#include "core/sobject/SBitmap.h"
#include "core/splay/SParser.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/genericjpeg/JpegDecoder.h"

namespace {
// Pictures larger than this are only sized: their pixels would just take time.
constexpr int64_t kMaxFuzzPixels = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    SetPlayerTraceObserver([](const char*) {});
    const uint16_t strength = static_cast<uint16_t>((data[0] & 0x0F) << 6);
    const int divisor = 1 + (data[1] & 3);
    SParser parser;
    parser.Attach(data + 2, 0, static_cast<int32_t>(size - 2));
    JpegDecoder decoder;
    JpegDecoder::Clear(&decoder);
    if (JpegDecoder::Attach(&decoder, &parser)) {
        SBitmap sized;
        if (JpegDecoder::ReadSize(&decoder, &sized) &&
            static_cast<int64_t>(JpegDecoder::Width(&decoder)) * JpegDecoder::Height(&decoder) <= kMaxFuzzPixels) {
            SBitmap bitmap;
            JpegDecoder::Decode(&decoder, &bitmap, nullptr, strength, divisor);
        }
    }
    JpegDecoder::Destroy(&decoder);
    SetPlayerTraceObserver(nullptr);
    return 0;
}
