#pragma once
// SoundMixer: statics over the process-wide mixer: the spectrum of what plays, stopping every
// sound the caller may reach, and whether some sound is out of its reach.

#include <cstdint>

#include "zvmglue/host/StaticsOnlyClass.h"

class SoundMixerClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};

// The 256 values a channel of the spectrum gives from the mixer's snapshot of 512 left and 512
// right samples: the samples themselves or, with fft, 0.25 ln |Re X| of a 2048-point transform
// of the channel's samples padded with zeros; out holds 512 (left, then right).
void ComputeSpectrum(const int16_t snapshot[1024], bool fft, int32_t stretchFactor, float out[512]);
// The sample index of output value k (0..255) for a stretch factor.
int32_t SpectrumIndex(int32_t k, int32_t stretchFactor);
