#pragma once

#include "codecs/aac/AacChannelElements.h"

#include <cstdint>

// The per-pair and per-channel tools on dequantised spectra, in the order the frame runs them:
// M/S stereo, noise substitution, intensity stereo, temporal noise shaping.

// M/S on the bands of a common-window pair.
void AacApplyMs(AacChannelStream& left, AacChannelStream& right);
// Noise substitution of a single channel (right null) or of a pair.
void AacApplyPns(AacChannelStream& left, AacChannelStream* right);
void AacApplyIntensity(AacChannelStream& left, AacChannelStream& right);
void AacApplyTns(AacChannelStream& cs);

// The process-wide noise source (shared by every decoder; its state is atomic).
uint32_t aacNoiseState();
void setAacNoiseState(uint32_t state);
