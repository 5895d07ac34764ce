#include "core/sndcodec/ADPCMDecomp.h"

#include <algorithm>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

constexpr int kHeaderSampleBits = 16;
constexpr int kHeaderIndexBits = 6;
constexpr int kCodeSizeBits = 2;
constexpr int kMinCodeSize = 2;
constexpr int kRefillLimit = 24;
constexpr int kMaxStepIndex = 88;
constexpr int kScratchFrames = 1024;

constexpr int kStepTable[kMaxStepIndex + 1] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int kIndex2[] = {-1, 2};
constexpr int kIndex3[] = {-1, -1, 2, 4};
constexpr int kIndex4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kIndex5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
constexpr const int* kIndexTables[] = {kIndex2, kIndex3, kIndex4, kIndex5};

}  // namespace

void CADPCMDecomp::SetupFormat(CompressedSoundData* data, bool, bool) {
    ZORVEL_ASSERT((data->format & kSoundCodecMask) == kSoundCodecADPCM);
    stereo = (data->format & kSoundStereo) != 0;
    bytesPerSample = (data->format & kSound16Bit) ? 2 : 1;
    codeSize = 0;
    sample[0] = sample[1] = 0;
    stepIndex[0] = stepIndex[1] = 0;
    sampleCounter = 0;
    bits = 0;
    bitCount = 0;
    dataEnd = readPointer ? readPointer + std::max(0, data->length) : nullptr;
}

int CADPCMDecomp::ReadBits(int count) {
    while (bitCount < count && readPointer < dataEnd && bitCount <= kRefillLimit) {
        bits = (bits << 8) | *readPointer++;
        bitCount += 8;
    }
    if (bitCount < count) {
        ZORVEL_ASSERT_FAILED();
        bitCount = 0;
        return 0;
    }
    bitCount -= count;
    return static_cast<int>((bits >> bitCount) & ((1u << count) - 1));
}

void CADPCMDecomp::SkipBits(int64_t count) {
    const int64_t buffered = std::min<int64_t>(count, bitCount);
    bitCount -= static_cast<int>(buffered);
    count -= buffered;
    const int64_t bytes = std::min<int64_t>(count / 8, dataEnd - readPointer);
    readPointer += bytes;
    count -= bytes * 8;
    if (count > 0 && readPointer < dataEnd) ReadBits(static_cast<int>(std::min<int64_t>(count, 7)));
}

// Decodes up to `frames` frames into `out` (interleaved for stereo); returns the frames decoded.
int CADPCMDecomp::DecodeFrames(int16_t* out, int frames) {
    const int channels = stereo ? 2 : 1;
    const int* indexTable = kIndexTables[codeSize - kMinCodeSize];
    const int signBit = 1 << (codeSize - 1);
    int done = 0;
    for (; done < frames && BitsLeft(1); ++done) {
        const bool header = sampleCounter % kPacketFrames == 0;
        ++sampleCounter;
        for (int c = 0; c < channels; ++c) {
            if (header) {
                sample[c] = static_cast<int16_t>(ReadBits(kHeaderSampleBits));
                stepIndex[c] = ReadBits(kHeaderIndexBits);
            } else {
                const int code = ReadBits(codeSize);
                int step = kStepTable[std::clamp(stepIndex[c], 0, kMaxStepIndex)];
                int difference = 0;
                for (int bit = signBit >> 1; bit; bit >>= 1) {
                    if (code & bit) difference += step;
                    step >>= 1;
                }
                difference += step;
                sample[c] = std::clamp(sample[c] + ((code & signBit) ? -difference : difference), -32768, 32767);
                stepIndex[c] = std::clamp(stepIndex[c] + indexTable[code & (signBit - 1)], 0, kMaxStepIndex);
            }
            out[done * channels + c] = static_cast<int16_t>(sample[c]);
        }
    }
    return done;
}

int CADPCMDecomp::Decompress(void* dst, int frames) {
    const int n = std::max(0, frames);
    if (bytesPerSample == 1 || !readPointer) return 0;
    if (codeSize == 0) {
        if (!BitsLeft(kCodeSizeBits)) return 0;
        codeSize = ReadBits(kCodeSizeBits) + kMinCodeSize;
    }
    if (readPointer >= dataEnd && bitCount < codeSize) return 0;
    const int channels = stereo ? 2 : 1;
    if (dst) {
        auto* out = static_cast<int16_t*>(dst);
        const int done = DecodeFrames(out, n);
        // Frames past the data are silence, not what the buffer held before.
        std::memset(out + done * channels, 0, sizeof(int16_t) * static_cast<size_t>((n - done) * channels));
        return n;
    }
    // Skipping: decode up to the next packet start, pass whole packets by their size in bits,
    // and decode the rest, so that the decoder ends where decoding would have left it.
    int16_t scratch[kScratchFrames];
    const int piece = kScratchFrames / channels;
    int left = n;
    auto decodeInto = [&](int count) {
        while (count > 0) {
            const int step = std::min(count, piece);
            if (DecodeFrames(scratch, step) < step) return false;
            count -= step;
            left -= step;
        }
        return true;
    };
    const int intoPacket = static_cast<int>(sampleCounter % kPacketFrames);
    if (intoPacket != 0 && !decodeInto(std::min(left, kPacketFrames - intoPacket))) return n;
    const int packets = left / kPacketFrames;
    SkipBits(int64_t{packets} * channels * (kHeaderSampleBits + kHeaderIndexBits + (kPacketFrames - 1) * codeSize));
    left -= packets * kPacketFrames;
    decodeInto(left);
    return n;
}
