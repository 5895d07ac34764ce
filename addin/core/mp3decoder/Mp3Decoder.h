#pragma once

#include <cstdint>

// MPEG audio frame headers, and the MP3 decoder behind the MP3 sound decompressor: libmpg123 in
// feed mode, 16-bit output, MPEG-1, 2 and 2.5.

// 1 and the outputs filled for a valid header of 4 bytes, else 0.
int ParseMP3FrameHeader(const uint8_t* header, int* frameBits, int* samplesPerFrame, int* sampleRate, int* channels);

// What Mp3DecoderDecode reports.
enum Mp3DecodeStatus : int {
    kMp3Decoded = 0,
    kMp3NeedMore = 1,
    kMp3EndOfData = 2,
    kMp3Fatal = 3,
    kMp3EndFlushed = 4,
};

struct Mp3DecoderHolder {
    void* decoder = nullptr;
    int status = 0;
};

void Mp3DecoderCreate(Mp3DecoderHolder* holder);
void Mp3DecoderDestroy(Mp3DecoderHolder* holder);
void Mp3DecoderReset(Mp3DecoderHolder* holder);
inline void Mp3DecoderRelease(Mp3DecoderHolder*) {}
// Bytes taken, 0 when it has no room, -1 without a decoder.
int Mp3DecoderFeed(Mp3DecoderHolder* holder, const uint8_t* bytes, int count);
// Decodes into `out`; rate and channels are set (else left alone) when the stream's format is known.
int Mp3DecoderDecode(Mp3DecoderHolder* holder, uint8_t* out, int capacity, int* produced, int* sampleRate,
                     int* channels);
inline void Mp3DecoderDataReplaced(Mp3DecoderHolder*, const uint8_t*, int) {}
inline int Mp3DecoderStatus(Mp3DecoderHolder*) { return 0; }
