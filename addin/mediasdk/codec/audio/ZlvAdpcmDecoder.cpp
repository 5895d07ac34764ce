#include "mediasdk/codec/audio/ZlvAdpcmDecoder.h"

#include <algorithm>

namespace mediasdk {

namespace {

constexpr int32_t kCodeSizeBits = 2;
constexpr int32_t kHeaderSampleBits = 16;
constexpr int32_t kHeaderIndexBits = 6;
constexpr int32_t kHeaderBits = kHeaderSampleBits + kHeaderIndexBits;
constexpr int32_t kMaxStepIndex = 88;
constexpr int32_t kSkipPieceFrames = 1024;

const int32_t kStepSizes[kMaxStepIndex + 1] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int32_t kAdjust2[] = {-1, 2};
const int32_t kAdjust3[] = {-1, -1, 2, 4};
const int32_t kAdjust4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
const int32_t kAdjust5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
const int32_t* const kAdjustments[] = {kAdjust2, kAdjust3, kAdjust4, kAdjust5};

}  // namespace

void ZlvAdpcmDecoder::setFormat(const AudioInputBlock& block, int32_t) {
    m_stereo = (block.flags & kBlockStereo) != 0;
    m_bitBuffer = 0;
    m_bitsAvailable = 0;
    m_next = m_data;
    m_end = m_data != nullptr && block.length > 0 ? m_data + block.length : m_data;
    // Each block of input begins with its own code size and a block header.
    m_codeBits = 0;
    m_sampleCounter = 0;
}

uint32_t ZlvAdpcmDecoder::readBits(int32_t count) {
    while (m_bitsAvailable < count && m_next < m_end) {
        m_bitBuffer = (m_bitBuffer << 8) | *m_next++;
        m_bitsAvailable += 8;
    }
    if (m_bitsAvailable < count) return 0;
    m_bitsAvailable -= count;
    return (m_bitBuffer >> m_bitsAvailable) & ((1u << count) - 1);
}

void ZlvAdpcmDecoder::skipBits(int64_t count) {
    const int64_t fromBuffer = std::min<int64_t>(count, m_bitsAvailable);
    m_bitsAvailable -= int32_t(fromBuffer);
    count -= fromBuffer;
    const int64_t bytes = std::min<int64_t>(count / 8, m_end - m_next);
    m_next += bytes;
    count -= bytes * 8;
    if (count > 0) (void)readBits(int32_t(count));
}

bool ZlvAdpcmDecoder::readCodeSize() {
    if (m_codeBits != 0) return true;
    if (bitsLeft() < kCodeSizeBits) return false;
    m_codeBits = int32_t(readBits(kCodeSizeBits)) + 2;
    return true;
}

int16_t ZlvAdpcmDecoder::decodeCode(int32_t channel, uint32_t code) {
    const int32_t step = kStepSizes[m_stepIndex[channel]];
    const uint32_t signBit = 1u << (m_codeBits - 1);
    const uint32_t magnitude = code & (signBit - 1);
    int32_t delta = step >> (m_codeBits - 1);
    for (int32_t k = 0; k < m_codeBits - 1; ++k)
        if (magnitude & (signBit >> (k + 1))) delta += step >> k;
    int32_t predictor = (code & signBit) ? m_predictor[channel] - delta : m_predictor[channel] + delta;
    predictor = std::clamp(predictor, -32768, 32767);
    m_predictor[channel] = predictor;
    m_stepIndex[channel] = std::clamp(m_stepIndex[channel] + kAdjustments[m_codeBits - 2][magnitude], 0, kMaxStepIndex);
    return int16_t(predictor);
}

int32_t ZlvAdpcmDecoder::decodeFrames(int16_t* out, int32_t frames) {
    const int32_t n = channels();
    int32_t produced = 0;
    while (produced < frames) {
        const bool header = m_sampleCounter % kSamplesPerBlock == 0;
        if (bitsLeft() < int64_t(header ? kHeaderBits : m_codeBits) * n) break;
        ++m_sampleCounter;
        for (int32_t c = 0; c < n; ++c) {
            int16_t sample;
            if (header) {
                sample = int16_t(readBits(kHeaderSampleBits));
                m_predictor[c] = sample;
                m_stepIndex[c] = std::min(int32_t(readBits(kHeaderIndexBits)), kMaxStepIndex);
            } else {
                sample = decodeCode(c, readBits(m_codeBits));
            }
            if (out != nullptr) *out++ = sample;
        }
        ++produced;
    }
    return produced;
}

int32_t ZlvAdpcmDecoder::skipFrames(int32_t frames) {
    const int32_t n = channels();
    const int64_t blockBits = (int64_t(m_codeBits) * (kSamplesPerBlock - 1) + kHeaderBits) * n;
    int32_t skipped = 0;
    while (frames - skipped >= kSamplesPerBlock && m_sampleCounter % kSamplesPerBlock == 0 && bitsLeft() >= blockBits) {
        skipBits(blockBits);
        m_sampleCounter += kSamplesPerBlock;
        skipped += kSamplesPerBlock;
    }
    int16_t scratch[kSkipPieceFrames];
    const int32_t piece = kSkipPieceFrames / n;
    while (skipped < frames) {
        const int32_t got = decodeFrames(scratch, std::min(piece, frames - skipped));
        skipped += got;
        if (got == 0) break;
    }
    return skipped;
}

int32_t ZlvAdpcmDecoder::decode(void* destination, int32_t frames) {
    if (frames <= 0 || m_next == nullptr || !readCodeSize()) return 0;
    if (destination == nullptr) return skipFrames(frames);
    return decodeFrames(static_cast<int16_t*>(destination), frames);
}

}  // namespace mediasdk
