// The per-sample loops of the sample-rate converter: interleaved integer samples into one float
// history per channel, and filtered floats back into interleaved samples, rounded and clipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace details::resample {

// Blocks need not be aligned for T (message payloads start at odd offsets), so samples are copied.
template <typename T>
void appendChannel(const std::byte* block, size_t frames, size_t channel, size_t channels, float* history) {
  const size_t stride = sizeof(T) * channels;
  const std::byte* at = block + channel * sizeof(T);
  for (size_t i = 0; i < frames; ++i, at += stride) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    history[i] = static_cast<float>(value);
  }
}

// Rounded half away from zero; compared in double, since float cannot hold the largest 32-bit
// sample.
template <typename T>
T toSample(float value) {
  constexpr double kMax = std::numeric_limits<T>::max();
  constexpr double kMin = std::numeric_limits<T>::min();
  const double v = static_cast<double>(value) + (value < 0 ? -0.5 : 0.5);
  if (v >= kMax) return std::numeric_limits<T>::max();
  if (v <= kMin) return std::numeric_limits<T>::min();
  return static_cast<T>(v);
}

template <typename T>
void storeSample(std::byte* block, size_t index, T value) {
  std::memcpy(block + index * sizeof(T), &value, sizeof(T));
}

}  // namespace details::resample
