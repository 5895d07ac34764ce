// The PCM format a microphone delivers and an encoder takes: a rate index, mono or stereo, and
// the sample size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct TMicrophoneMode {
  int32_t rateIndex = 0;
  bool stereo = false;
  int32_t bitsPerSample = 0;

  bool operator==(const TMicrophoneMode&) const = default;
};

inline constexpr std::array<unsigned, 5> kMicrophoneRates = {11025, 22050, 44100, 48000, 96000};

// Hz of a rate index; 0 for an index outside the table.
constexpr unsigned rateFromIndex(int32_t rateIndex) {
  return rateIndex >= 0 && static_cast<size_t>(rateIndex) < kMicrophoneRates.size()
             ? kMicrophoneRates[static_cast<size_t>(rateIndex)]
             : 0;
}

constexpr unsigned channelCount(const TMicrophoneMode& mode) { return mode.stereo ? 2 : 1; }

constexpr unsigned bytesPerSecond(const TMicrophoneMode& mode) {
  return rateFromIndex(mode.rateIndex) * static_cast<unsigned>(mode.bitsPerSample > 0 ? mode.bitsPerSample : 0) / 8 *
         channelCount(mode);
}
