#pragma once

#include <cstdint>

// A sound's volume envelope: up to 8 points at 44.1-kHz positions with left and right levels
// 0..32768 (32768 is unity).
struct SoundEnvelopePoint {
    int32_t position;
    uint16_t left;
    uint16_t right;
};

struct SoundEnvelope {
    static constexpr int kMaxPoints = 8;
    int32_t count = 0;
    SoundEnvelopePoint points[kMaxPoints] = {};
};

// Applies the envelope to `frames44` 44.1-kHz frames' worth of samples in `format` (the rate
// shift of the format scales them) starting at 44.1-kHz position `position44`.
void ApplySoundEnvelope(uint32_t format, void* samples, int frames44, int position44, const SoundEnvelope& envelope);
