#pragma once

#include <cstdint>

// Header fields of ADTS, AC-3 and E-AC-3 frames. Callers make sure the bytes read are there.

namespace mediasdk {

inline bool isSyncsafe(const uint8_t* p) { return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0; }
inline uint32_t syncsafe28(const uint8_t* p) {
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

struct AdtsHeader {
    bool protectionAbsent;
    int32_t profile;
    int32_t frequencyIndex;
    int32_t channelConfiguration;
    int32_t frameLength;
    int32_t rawDataBlocks;  // blocks in the frame minus one
    int32_t headerLength;   // bytes before the first raw data block
};

// Bytes the header occupies, from its first 7 bytes.
inline int32_t adtsHeaderNeed(const uint8_t* p) {
    const bool crc = (p[1] & 1) == 0;
    const int32_t blocks = p[6] & 3;
    if (!crc) return 7;
    return blocks == 0 ? 9 : 7 + 2 * blocks + 2;
}

inline void readAdtsHeader(const uint8_t* p, AdtsHeader* h) {
    h->protectionAbsent = (p[1] & 1) != 0;
    h->profile = p[2] >> 6;
    h->frequencyIndex = (p[2] >> 2) & 0xF;
    h->channelConfiguration = (p[2] & 1) << 2 | p[3] >> 6;
    h->frameLength = (p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5;
    h->rawDataBlocks = p[6] & 3;
    h->headerLength = adtsHeaderNeed(p);
}

// 0 for the reserved indexes 13 to 15.
inline int32_t adtsSampleRate(int32_t index) {
    static constexpr int32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                           16000, 12000, 11025, 8000,  7350,  0,     0,     0};
    return kRates[index & 0xF];
}

// Where each raw data block of a CRC-protected multi-block frame starts (offsets from the frame
// start); the positions in the header count from the first block. False when they do not fit.
inline bool adtsBlockStarts(const uint8_t* p, const AdtsHeader& h, int32_t* starts) {
    const int32_t blocks = h.rawDataBlocks + 1;
    starts[0] = h.headerLength;
    for (int32_t b = 1; b < blocks; ++b) {
        const int32_t position = p[7 + 2 * (b - 1)] << 8 | p[8 + 2 * (b - 1)];
        starts[b] = h.headerLength + position;
    }
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t end = b + 1 < blocks ? starts[b + 1] : h.frameLength;
        if (end - starts[b] <= 2 || end > h.frameLength) return false;
    }
    return true;
}

// The first 0x0B 0x77 at or after from with both bytes before end; -1 when none.
inline int32_t findAc3Sync(const uint8_t* p, int32_t from, int32_t end) {
    for (int32_t i = from; i + 1 < end; ++i)
        if (p[i] == 0x0B && p[i + 1] == 0x77) return i;
    return -1;
}

// Sync frame bytes from frmsizecod and fscod; 0 for reserved codes.
inline int32_t ac3FrameBytes(int32_t frmsizecod, int32_t fscod) {
    static constexpr int32_t kKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                          192, 224, 256, 320, 384, 448, 512, 576, 640};
    if (frmsizecod > 37 || fscod > 2) return 0;
    const int32_t kbps = kKbps[frmsizecod >> 1];
    int32_t words = 0;
    if (fscod == 0) words = kbps * 2;
    if (fscod == 2) words = kbps * 3;
    // 1536 samples at 44.1 kHz are not a whole number of words: odd codes carry the extra one.
    if (fscod == 1) words = kbps * 1000 * 96 / 44100 + (frmsizecod & 1);
    return words * 2;
}

inline int32_t ac3SampleRate(int32_t fscod) {
    static constexpr int32_t kRates[3] = {48000, 44100, 32000};
    return fscod < 3 ? kRates[fscod] : 0;
}

// Full-bandwidth channels of acmod; the low-frequency channel is not counted.
inline int32_t ac3Channels(int32_t acmod) {
    static constexpr int32_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    return kChannels[acmod & 7];
}

// A sync frame's fixed step; nothing for the reserved rate.
inline int64_t ac3FrameDuration(int32_t fscod) {
    static constexpr int64_t kNanos[4] = {32000000, 34830000, 48000000, 0};
    return kNanos[fscod & 3];
}

inline int32_t eac3FrameBytes(const uint8_t* p) { return (((p[2] & 7) << 8 | p[3]) + 1) * 2; }

// 0 for the reserved half rate.
inline int32_t eac3SampleRate(uint8_t byte4) {
    static constexpr int32_t kHalf[4] = {24000, 22050, 16000, 0};
    const int32_t fscod = byte4 >> 6;
    return fscod < 3 ? ac3SampleRate(fscod) : kHalf[(byte4 >> 4) & 3];
}

// An MPEG audio (layers I to III) frame header: its length in bytes, samples and rate; 0 for a
// word that is no header (no sync, reserved version, layer, bitrate or rate, free format).
struct MpegAudioHeader {
    int32_t bytes = 0;
    int32_t samples = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
};

inline MpegAudioHeader readMpegAudioHeader(const uint8_t* p) {
    MpegAudioHeader h;
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return h;
    const int32_t version = (p[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
    const int32_t layer = 4 - ((p[1] >> 1) & 3);
    const int32_t bitrateIndex = p[2] >> 4;
    const int32_t rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return h;
    static constexpr int32_t kKbps[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                                 {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                                 {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                                {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                                 {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                                 {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr int32_t kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int32_t rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int32_t kbps = kKbps[mpeg1 ? 0 : 1][layer - 1][bitrateIndex];
    const int32_t padding = (p[2] >> 1) & 1;
    if (layer == 1) {
        h.samples = 384;
        h.bytes = (12 * kbps * 1000 / rate + padding) * 4;
    } else {
        h.samples = layer == 3 && !mpeg1 ? 576 : 1152;
        h.bytes = h.samples / 8 * kbps * 1000 / rate + padding;
    }
    h.sampleRate = rate;
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    return h;
}

}  // namespace mediasdk
