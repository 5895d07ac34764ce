// The per-sample loops of the sample-rate converter, one channel of an interleaved block at a
// time. Output positions are exact fractions of the rates (no rounding drift); interpolated values
// lie between their two neighbours and are truncated toward zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace details::resample {

// One channel of an interleaved block: sample i of the channel starts at byte i * stride. Blocks
// need not be aligned for T (message payloads start at odd offsets), so samples are copied.
template <typename T>
struct TInChannel {
  const std::byte* base;
  size_t stride;
  T operator[](size_t i) const {
    T value;
    std::memcpy(&value, base + i * stride, sizeof(T));
    return value;
  }
};

template <typename T>
struct TOutChannel {
  std::byte* base;
  size_t stride;
  void store(size_t i, T value) const { std::memcpy(base + i * stride, &value, sizeof(T)); }
};

template <typename T>
T interpolate(T from, T to, int64_t step, int64_t steps) {
  const int64_t delta = static_cast<int64_t>(to) - static_cast<int64_t>(from);
  return static_cast<T>(static_cast<int64_t>(from) + delta * step / steps);
}

// Whole ratio k: each input sample and k - 1 interpolated steps toward the next one; the last
// sample is held.
template <typename T>
void upsampleWhole(TInChannel<T> in, size_t frames, TOutChannel<T> out, int64_t k) {
  for (size_t i = 0; i < frames; ++i) {
    const T from = in[i];
    const T to = i + 1 < frames ? in[i + 1] : from;
    const size_t first = i * static_cast<size_t>(k);
    out.store(first, from);
    for (int64_t j = 1; j < k; ++j) out.store(first + static_cast<size_t>(j), interpolate(from, to, j, k));
  }
}

// Ratio outRate / inRate above 1 and not whole: input sample i lands on position
// floor(i * outRate / inRate), the gap to the next one is interpolated; positions past the last
// input's gap up to `outFrames` hold the last sample.
template <typename T>
void upsampleFraction(TInChannel<T> in, size_t frames, TOutChannel<T> out, size_t outFrames, uint32_t inRate,
                      uint32_t outRate) {
  const uint64_t whole = outRate / inRate;
  const uint64_t fraction = outRate - whole * inRate;
  uint64_t position = 0;
  uint64_t remainder = 0;  // (i * outRate) mod inRate
  for (size_t i = 0; i < frames; ++i) {
    uint64_t gap = whole;
    remainder += fraction;
    if (remainder >= inRate) {
      remainder -= inRate;
      ++gap;
    }
    const T from = in[i];
    const T to = i + 1 < frames ? in[i + 1] : from;
    out.store(position, from);
    for (uint64_t j = 1; j < gap; ++j) {
      out.store(position + j, interpolate(from, to, static_cast<int64_t>(j), static_cast<int64_t>(gap)));
    }
    position += gap;
  }
  if (frames == 0) return;
  for (size_t p = position; p < outFrames; ++p) out.store(p, in[frames - 1]);
}

// Ratio below 1, without filtering: output position o takes the last input sample that falls on
// it, the one at ceil((o + 1) * inRate / outRate) - 1; positions past the last input hold it.
template <typename T>
void downsamplePick(TInChannel<T> in, size_t frames, TOutChannel<T> out, size_t outFrames, uint32_t inRate,
                    uint32_t outRate) {
  if (frames == 0) return;
  for (size_t o = 0; o < outFrames; ++o) {
    const uint64_t next = (static_cast<uint64_t>(o) + 1) * inRate;
    uint64_t source = (next + outRate - 1) / outRate - 1;
    if (source >= frames) source = frames - 1;
    out.store(o, in[static_cast<size_t>(source)]);
  }
}

}  // namespace details::resample
