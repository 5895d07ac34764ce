#pragma once

#include <speex/speex.h>

#include "core/sndcodec/CoreSoundDecompressor.h"

// Speex in its wideband mode (16 kHz mono, 320 samples a frame) with perceptual enhancement: a
// block's bytes join the bit buffer once, and frames are decoded from it as they are asked for.
class CSpeexDecomp : public CoreSoundDecompressor {
public:
    static constexpr int kFrameSamples = 320;
    // Fewer bits than this left in the buffer cannot hold another frame.
    static constexpr int kMinFrameBits = 20;
    static constexpr int kMaxBufferedBits = 10000;

    explicit CSpeexDecomp(CorePlayer* player);
    ~CSpeexDecomp() override;
    int Decompress(void* dst, int frames) override;
    int DecompressLost(void* dst, int frames) override;
    int GetActivityLevel() override;

protected:
    void SetupFormat(CompressedSoundData* data, bool reset, bool countSamples) override;

private:
    // Appends the current block to the bit buffer unless it is already there.
    void TakeBlock();

    SpeexBits bits{};
    void* state = nullptr;
    int16_t output[kFrameSamples] = {};
    int readPosition = kFrameSamples;
    // The block last appended (its bytes are in the bit buffer).
    const uint8_t* takenData = nullptr;
    int32_t takenLength = -1;
    bool blockTaken = false;
};

// The frames of one wideband Speex packet, decoded on a state of its own and thrown away: the
// decoder's reading of the bits is what tells where each frame ends.
class SpeexFrameCounter {
public:
    SpeexFrameCounter();
    ~SpeexFrameCounter();
    SpeexFrameCounter(const SpeexFrameCounter&) = delete;
    SpeexFrameCounter& operator=(const SpeexFrameCounter&) = delete;
    // 0 for a packet that holds no frame.
    int Count(const uint8_t* data, int32_t length);

private:
    SpeexBits bits{};
    void* state = nullptr;
    int16_t output[CSpeexDecomp::kFrameSamples] = {};
};
