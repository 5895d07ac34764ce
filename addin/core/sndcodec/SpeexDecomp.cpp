#include "core/sndcodec/SpeexDecomp.h"

#include <algorithm>
#include <cstring>

#include "platform/PlayerTrace.h"

CSpeexDecomp::CSpeexDecomp(CorePlayer* player) : CoreSoundDecompressor(player) {
    speex_bits_init(&bits);
    state = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    int enhance = 1;
    if (state) speex_decoder_ctl(state, SPEEX_SET_ENH, &enhance);
}

CSpeexDecomp::~CSpeexDecomp() {
    if (state) speex_decoder_destroy(state);
    speex_bits_destroy(&bits);
}

void CSpeexDecomp::SetupFormat(CompressedSoundData*, bool, bool) {
    // A new block: its bytes join the buffer with the next call.
    blockTaken = false;
}

void CSpeexDecomp::TakeBlock() {
    // A block joins the buffer once, however many calls it takes to play it.
    if (blockTaken && block && block->data == takenData && block->length == takenLength) return;
    if (!block || !block->data || block->length <= 0) return;
    // Fewer bits than a frame takes are the padding that ends the previous packet: decoded in
    // front of the new packet they would read as its end.
    if (speex_bits_remaining(&bits) < kMinFrameBits) speex_bits_reset(&bits);
    speex_bits_read_whole_bytes(&bits, reinterpret_cast<const char*>(block->data), block->length);
    takenData = block->data;
    takenLength = block->length;
    blockTaken = true;
}

int CSpeexDecomp::Decompress(void* dst, int frames) {
    if (!state) return 0;
    TakeBlock();
    auto* out = static_cast<int16_t*>(dst);
    int remaining = std::max(0, frames);
    int delivered = 0;
    while (remaining > 0) {
        if (readPosition >= kFrameSamples) {
            if (speex_bits_remaining(&bits) < kMinFrameBits) break;
            std::memset(output, 0, sizeof output);
            if (speex_decode_int(state, &bits, output) < 0) break;
            readPosition = 0;
        }
        const int n = std::min(remaining, kFrameSamples - readPosition);
        if (out) std::memcpy(out + delivered, output + readPosition, sizeof(int16_t) * static_cast<size_t>(n));
        readPosition += n;
        delivered += n;
        remaining -= n;
    }
    if (speex_bits_remaining(&bits) > kMaxBufferedBits) {
        PlayerTrace("Speex buffer reset\n");
        speex_bits_reset(&bits);
    }
    return delivered;
}

int CSpeexDecomp::DecompressLost(void* dst, int frames) {
    if (!dst) {
        ZORVEL_ASSERT_FAILED();
        return 0;
    }
    if (!state) return 0;
    speex_decode_int(state, nullptr, output);
    const int n = std::clamp(frames, 0, kFrameSamples);
    std::memcpy(dst, output, sizeof(int16_t) * static_cast<size_t>(n));
    readPosition = n;
    return n;
}

int CSpeexDecomp::GetActivityLevel() {
    int activity = 100;
    if (state) speex_decoder_ctl(state, SPEEX_GET_ACTIVITY, &activity);
    return activity;
}

SpeexFrameCounter::SpeexFrameCounter() {
    speex_bits_init(&bits);
    state = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
}

SpeexFrameCounter::~SpeexFrameCounter() {
    if (state) speex_decoder_destroy(state);
    speex_bits_destroy(&bits);
}

int SpeexFrameCounter::Count(const uint8_t* data, int32_t length) {
    if (!state || !data || length <= 0) return 0;
    speex_bits_read_from(&bits, reinterpret_cast<const char*>(data), length);
    int frames = 0;
    // The same end as the decoder's: fewer bits than a frame are the packet's padding.
    while (speex_bits_remaining(&bits) >= CSpeexDecomp::kMinFrameBits && speex_decode_int(state, &bits, output) == 0) {
        ++frames;
    }
    return frames;
}
