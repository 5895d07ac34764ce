#pragma once

#include "codecs/g711/G711Concealer.h"
#include "core/sndcodec/CoreSoundDecompressor.h"

// G.711 A-law or mu-law at 8 kHz mono: each block goes through a ring once (a ringful at a time),
// and the decoded frames, at most one concealer frame a call, through the loss concealer, which
// also synthesises frames for lost blocks.
class CG711Decomp : public CoreSoundDecompressor {
public:
    static constexpr int kRingBytes = 1280;

    CG711Decomp(CorePlayer* player, uint32_t codec) : CoreSoundDecompressor(player), alaw(codec == kSoundCodecAlaw) {}
    int Decompress(void* dst, int frames) override;
    int DecompressLost(void* dst, int frames) override;

protected:
    void SetupFormat(CompressedSoundData* data, bool reset, bool countSamples) override;

private:
    bool alaw;
    uint8_t ringBytes[kRingBytes] = {};
    int readPosition = 0;
    int writePosition = -1;  // -1: empty
    bool consumed = true;
    int blockOffset = 0;  // the block's bytes already taken into the ring
    G711Concealer concealer;
    bool concealerSized = false;
};
