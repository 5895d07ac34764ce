#pragma once

#include <cstdint>

// The speech codec of the "nellymoser" format: 256 mono 16-bit samples to one 64-byte frame and
// back, rate-independent. Frames must be coded in order: a handle carries the transform overlap.
// A handle is used by one thread at a time.

constexpr int kSpeechFrameSamples = 256;
constexpr int kSpeechFrameBytes = 64;

enum SpeechCodecResult : int32_t {
    kSpeechOk = 0,
    kSpeechNoMemory = 6000,
    kSpeechBadHandle = 6100,
    kSpeechNotEncoder = 6110,
    kSpeechNotDecoder = 6115,
    kSpeechNoSamples = 6125,
    kSpeechNoStream = 6130,
    kSpeechBadReadBit = 6135,
    kSpeechBadWriteBit = 6140,
    kSpeechBadReadByte = 6145,
    kSpeechBadWriteByte = 6150,
    kSpeechNoRequest = 6170,
};

// The millisecond clock whose value picks the sign of noise-filled coefficients.
using SpeechTickClock = int32_t (*)();

struct SpeechCodecHandle {
    uint64_t magic;
    uint8_t kind;
    float* state;  // 64 floats: the overlap of the previous subframe
    SpeechTickClock tickMillis;
};

struct SpeechCodecRequest {
    int16_t* samples;  // 256: the encoder's input, the decoder's output
    int32_t pcmCount;  // set to 256 by the decoder
    uint8_t* stream;   // the frame bytes
    uint16_t streamSize;
    uint16_t readByte;
    uint8_t readBit;
    uint16_t writeByte;
    uint8_t writeBit;
};

int32_t createSpeechEncoder(SpeechCodecHandle** handle);
int32_t destroySpeechEncoder(SpeechCodecHandle** handle);
int32_t encodeSpeechFrame(SpeechCodecHandle* handle, SpeechCodecRequest* request);

int32_t createSpeechDecoder(SpeechCodecHandle** handle);
int32_t destroySpeechDecoder(SpeechCodecHandle** handle);
int32_t decodeSpeechFrame(SpeechCodecHandle* handle, SpeechCodecRequest* request);

// The decoder reads the steady clock's milliseconds unless its owner names another clock
// (the add-in's tick clock, or a test's).
void setSpeechTickClock(SpeechCodecHandle* handle, SpeechTickClock clock);

// The shared integer bit allocation: bits per coefficient from the quantised energy of each of the
// 124 coded coefficients; returns the zero bits that end each 198-bit subframe.
int speechBitAllocation(const float* energies, int* bits);
