#pragma once

#include "core/sndcodec/CoreSoundDecompressor.h"

// The sound tags' ADPCM: packets of 4096 frames, each opening with an initial sample and step
// index per channel, then codes of 2 to 5 bits, most significant bit first.
class CADPCMDecomp : public CoreSoundDecompressor {
public:
    static constexpr int kPacketFrames = 4096;

    using CoreSoundDecompressor::CoreSoundDecompressor;
    int Decompress(void* dst, int frames) override;

protected:
    void SetupFormat(CompressedSoundData* data, bool reset, bool countSamples) override;

private:
    int ReadBits(int count);
    bool BitsLeft(int count) const { return bitCount >= count || readPointer < dataEnd; }
    void SkipBits(int64_t count);
    int DecodeFrames(int16_t* out, int frames);

    bool stereo = false;
    int codeSize = 0;
    int bytesPerSample = 1;
    int sample[2] = {};
    int stepIndex[2] = {};
    int64_t sampleCounter = 0;
    uint32_t bits = 0;
    int bitCount = 0;
    const uint8_t* dataEnd = nullptr;
};
