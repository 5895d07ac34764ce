#include "core/sndcodec/SoundDecompressorSet.h"

#include "core/sndcodec/AACDecomp.h"
#include "core/sndcodec/ADPCMDecomp.h"
#include "core/sndcodec/G711Decomp.h"
#include "core/sndcodec/MP3Decomp.h"
#include "core/sndcodec/NellymoserDecomp.h"
#include "core/sndcodec/PCMDecomp.h"
#include "core/sndcodec/SpeexDecomp.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr uint32_t kCodecShift = 4;
}

CoreSoundDecompressor* CreateCoreSoundDecompressor(uint32_t codec, CorePlayer* player) {
    // Rotated right by 4 bits, so that a word with any of bits 0-3 set matches no case.
    const uint32_t selector = (codec >> kCodecShift) | (codec << (32 - kCodecShift));
    switch (selector) {
    case kSoundCodecPCM >> kCodecShift:
    case kSoundCodecPCMLittleEndian >> kCodecShift: return new CPCMDecomp(player);
    case kSoundCodecADPCM >> kCodecShift: return new CADPCMDecomp(player);
    case kSoundCodecMP3 >> kCodecShift: return new CMP3Decomp(player);
    case kSoundCodecSpeech16k >> kCodecShift:
    case kSoundCodecSpeech8k >> kCodecShift:
    case kSoundCodecSpeech >> kCodecShift: return new CNellymoserDecomp(player);
    case kSoundCodecAlaw >> kCodecShift:
    case kSoundCodecUlaw >> kCodecShift: return new CG711Decomp(player, codec);
    case kSoundCodecSpeex >> kCodecShift: return new CSpeexDecomp(player);
    case kSoundCodecAAC >> kCodecShift: return new CAACDecomp(player);
    case kSoundCodecGenerated >> kCodecShift:
        if (SoundDecompressorMakers::generated != nullptr) return SoundDecompressorMakers::generated(player);
        [[fallthrough]];
    default:
        PlayerTrace("CreateCoreSoundDecompressor: unexpected compress format %d?!\n", static_cast<int>(codec));
        return nullptr;
    }
}

void SoundDecompressorSet::Init(CorePlayer* player) {
    owner = player;
    for (auto*& d : decompressors) d = nullptr;
}

CoreSoundDecompressor* SoundDecompressorSet::Get(uint32_t codec, bool create) {
    Family family;
    switch (codec) {
    case kSoundCodecPCM:
    case kSoundCodecPCMLittleEndian: family = kPCM; break;
    case kSoundCodecADPCM: family = kADPCM; break;
    case kSoundCodecMP3: family = kMP3; break;
    case kSoundCodecSpeech16k:
    case kSoundCodecSpeech8k:
    case kSoundCodecSpeech: family = kSpeech; break;
    case kSoundCodecSpeex: family = kSpeex; break;
    case kSoundCodecAAC: family = kAAC; break;
    case kSoundCodecAlaw:
    case kSoundCodecUlaw: family = kG711; break;
    default: ZORVEL_ASSERT_FAILED(); return nullptr;
    }
    if (!decompressors[family] && create) {
        decompressors[family] = owner != nullptr && SoundDecompressorMakers::player != nullptr
                                    ? SoundDecompressorMakers::player(codec, owner)
                                    : CreateCoreSoundDecompressor(codec, owner);
    }
    return decompressors[family];
}

void SoundDecompressorSet::Destroy() {
    for (auto*& d : decompressors) {
        delete d;
        d = nullptr;
    }
}
