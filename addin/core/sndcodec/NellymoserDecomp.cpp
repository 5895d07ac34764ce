#include "core/sndcodec/NellymoserDecomp.h"

#include <algorithm>
#include <cstring>

#include "platform/PlatformClock.h"

CNellymoserDecomp::CNellymoserDecomp(CorePlayer* player) : CoreSoundDecompressor(player) {
    if (createSpeechDecoder(&decoder) == kSpeechOk) setSpeechTickClock(decoder, GetTickMillis);
}

CNellymoserDecomp::~CNellymoserDecomp() { destroySpeechDecoder(&decoder); }

void CNellymoserDecomp::SetupFormat(CompressedSoundData*, bool, bool) { inputOffset = 0; }

int CNellymoserDecomp::Decompress(void* dst, int frames) {
    const int n = std::max(0, frames);
    auto* out = static_cast<int16_t*>(dst);
    int remaining = n;
    while (remaining > 0) {
        if (readPosition == kSpeechFrameSamples) {
            if (!block || !block->data || block->length < inputOffset + kSpeechFrameBytes) return 0;
            // Skipping passes whole blocks over, but decodes the one that holds the last frames.
            if (dst || remaining <= kSpeechFrameSamples) {
                std::memset(output, 0, sizeof(output));
                uint8_t frame[kSpeechFrameBytes];
                std::memcpy(frame, block->data + inputOffset, kSpeechFrameBytes);
                SpeechCodecRequest request{};
                request.samples = output;
                request.stream = frame;
                request.streamSize = kSpeechFrameBytes;
                if (decoder) decodeSpeechFrame(decoder, &request);
            }
            inputOffset += kSpeechFrameBytes;
            readPosition = 0;
        }
        const int count = std::min(remaining, kSpeechFrameSamples - readPosition);
        if (out) {
            std::memcpy(out, output + readPosition, sizeof(int16_t) * static_cast<size_t>(count));
            out += count;
        }
        readPosition += count;
        remaining -= count;
    }
    return n;
}
