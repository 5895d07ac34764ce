#pragma once

#include <cstdint>

#include "core/sndcodec/CoreSoundDecompressor.h"

// A new decompressor for the codec field (format & 0xFFF0), owned by the caller; null, with a
// trace line, for a codec the runtime does not decode.
CoreSoundDecompressor* CreateCoreSoundDecompressor(uint32_t codec, CorePlayer* player);

// Makers of the libraries above this one, filled once before the first player: the generated-sample
// decompressor belongs to the script sound bindings (InstallGeneratedSoundMaker, through the
// script host's installer), which make it through the core factory; the player's maker
// (InstallDecompressorMakerHook, through InstallPlayerHooks) asks the platform player before the
// core factory. Null: none (generated samples are then refused) and the core factory alone.
struct SoundDecompressorMakers {
    static inline CoreSoundDecompressor* (*generated)(CorePlayer* player) = nullptr;
    static inline CoreSoundDecompressor* (*player)(uint32_t codec, CorePlayer* player) = nullptr;
};

// One decompressor per codec family, made on first use (through the owner player's maker when one
// is installed and the set has an owner) and owned by the set.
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
