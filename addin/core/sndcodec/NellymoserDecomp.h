#pragma once

#include "codecs/speech/SpeechCodec.h"
#include "core/sndcodec/CoreSoundDecompressor.h"

// The speech formats: 64-byte blocks of the speech codec, 256 samples each, at the block's rate.
class CNellymoserDecomp : public CoreSoundDecompressor {
public:
    explicit CNellymoserDecomp(CorePlayer* player);
    ~CNellymoserDecomp() override;
    int Decompress(void* dst, int frames) override;

protected:
    void SetupFormat(CompressedSoundData* data, bool reset, bool countSamples) override;

private:
    SpeechCodecHandle* decoder = nullptr;
    int16_t output[kSpeechFrameSamples] = {};
    int readPosition = kSpeechFrameSamples;
    int64_t inputOffset = 0;
};
