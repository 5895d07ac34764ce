#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/speech/SpeechCodec.h"

namespace {
int32_t fixedTick() { return 7; }
}  // namespace

// Frames of any content, and byte areas of any size (the reader wraps at the area's end).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    SpeechCodecHandle* decoder = nullptr;
    if (createSpeechDecoder(&decoder) != kSpeechOk) return 0;
    setSpeechTickClock(decoder, fixedTick);
    std::vector<uint8_t> bytes(data, data + size);
    int16_t samples[kSpeechFrameSamples];
    SpeechCodecRequest request{};
    request.samples = samples;
    request.stream = bytes.data();
    request.streamSize = static_cast<uint16_t>(size);
    const size_t frames = size / kSpeechFrameBytes + 1;
    for (size_t f = 0; f < frames; ++f) decodeSpeechFrame(decoder, &request);
    destroySpeechDecoder(&decoder);
    return 0;
}
