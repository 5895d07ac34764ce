// The value conversions of the format converter, one function per pair of sample types, found
// through a table indexed by the two types.
#pragma once

#include "audio_base/AudioFormat.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>

namespace details::convert {

// The C++ type of each sample type, in the enumeration's order.
template <TAudioSampleType Type>
struct TSample {
  using type = std::tuple_element_t<static_cast<size_t>(Type), std::tuple<int8_t, int16_t, int32_t, float, double>>;
};

template <TAudioSampleType Type>
typename TSample<Type>::type load(const std::byte* at) {
  typename TSample<Type>::type value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

// v * FS(Out) / FS(In) in extended precision (exact for every 32-bit product); integers
// truncate toward zero and saturate, and a value that is not a number becomes silence.
template <TAudioSampleType In, TAudioSampleType Out>
void store(long double value, std::byte* at) {
  using T = typename TSample<Out>::type;
  const long double scaled =
      value * static_cast<long double>(fullScaleValue(Out)) / static_cast<long double>(fullScaleValue(In));
  T result;
  if constexpr (std::numeric_limits<T>::is_integer) {
    if (std::isnan(scaled)) {
      result = 0;
    } else if (scaled >= static_cast<long double>(std::numeric_limits<T>::max())) {
      result = std::numeric_limits<T>::max();
    } else if (scaled <= static_cast<long double>(std::numeric_limits<T>::min())) {
      result = std::numeric_limits<T>::min();
    } else {
      result = static_cast<T>(std::trunc(scaled));
    }
  } else {
    result = static_cast<T>(scaled);
  }
  std::memcpy(at, &result, sizeof(result));
}

// `frames` frames of `inChannels` to `outChannels` (equal, 1 to N or N to 1).
template <TAudioSampleType In, TAudioSampleType Out>
void convertFrames(const std::byte* in, size_t frames, int inChannels, std::byte* out, int outChannels) {
  constexpr size_t inBytes = sizeof(typename TSample<In>::type);
  constexpr size_t outBytes = sizeof(typename TSample<Out>::type);
  const auto inCount = static_cast<size_t>(inChannels);
  const auto outCount = static_cast<size_t>(outChannels);
  if (inCount == outCount) {
    for (size_t i = 0; i < frames * inCount; ++i) store<In, Out>(load<In>(in + i * inBytes), out + i * outBytes);
  } else if (inCount == 1) {
    for (size_t f = 0; f < frames; ++f) {
      std::byte* frame = out + f * outCount * outBytes;
      store<In, Out>(load<In>(in + f * inBytes), frame);
      for (size_t c = 1; c < outCount; ++c) std::memcpy(frame + c * outBytes, frame, outBytes);
    }
  } else {
    for (size_t f = 0; f < frames; ++f) {
      double sum = 0.0;
      for (size_t c = 0; c < inCount; ++c) sum += static_cast<double>(load<In>(in + (f * inCount + c) * inBytes));
      store<In, Out>(sum / static_cast<double>(inCount), out + f * outBytes);
    }
  }
}

using TConvertFrames = void (*)(const std::byte*, size_t, int, std::byte*, int);

template <TAudioSampleType In>
constexpr TConvertFrames kRow[] = {convertFrames<In, sampleInt8>, convertFrames<In, sampleInt16>,
                                   convertFrames<In, sampleInt32>, convertFrames<In, sampleFloat>,
                                   convertFrames<In, sampleDouble>};

// Indexed by input type, then output type.
constexpr const TConvertFrames* kConversions[] = {kRow<sampleInt8>, kRow<sampleInt16>, kRow<sampleInt32>,
                                                  kRow<sampleFloat>, kRow<sampleDouble>};

}  // namespace details::convert
