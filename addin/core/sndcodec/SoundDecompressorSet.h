#pragma once

#include <cstdint>

#include "core/sndcodec/CoreSoundDecompressor.h"

// A new decompressor for the codec field (format & 0xFFF0), owned by the caller; null, with a
// trace line, for a codec the runtime does not decode.
CoreSoundDecompressor* CreateCoreSoundDecompressor(uint32_t codec, CorePlayer* player);

// One decompressor per codec family, made on first use and owned by the set.
class SoundDecompressorSet {
public:
    void Init(CorePlayer* player);
    CoreSoundDecompressor* Get(uint32_t codec, bool create);
    void Destroy();

private:
    enum Family { kPCM, kADPCM, kMP3, kSpeech, kSpeex, kAAC, kG711, kFamilies };

    CorePlayer* owner = nullptr;
    CoreSoundDecompressor* decompressors[kFamilies] = {};
};
