#pragma once

#include "core/sndcodec/CoreSoundDecompressor.h"

// Linear PCM, copied unchanged (8-bit samples stay unsigned).
class CPCMDecomp : public CoreSoundDecompressor {
public:
    using CoreSoundDecompressor::CoreSoundDecompressor;
    int Decompress(void* dst, int frames) override;

protected:
    void SetupFormat(CompressedSoundData* data, bool reset, bool countSamples) override;

private:
    int frameSize = 1;
    int64_t position = 0;
    int64_t total = 0;  // 0: unlimited
};
