#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mediasdk/codec/avdecoders/AacDecoder.h"

using namespace mediasdk;

// First byte: the length of the AudioSpecificConfig that follows; the rest is fed as raw AAC
// frames of 200 bytes or less.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 14) return 0;
    const size_t configSize = std::min<size_t>(data[0], size - 1);
    AacDecoder decoder;
    if (configSize > 0) (void)decoder.configure(data + 1, int32_t(configSize));
    std::vector<int16_t> out(2048 * AacDecoder::kOutputChannels);
    for (size_t at = 1 + configSize; at < size;) {
        const size_t piece = std::min<size_t>(200, size - at);
        decoder.setInput(AudioInputBlock{kBlockStereo | kBlock16Bit, 0, data + at, int32_t(piece)}, 0);
        while (decoder.decode(out.data(), 512) == 512) {
        }
        at += piece;
    }
    decoder.flush();
    return 0;
}
