// The PCM vocabulary every audio component shares: sample types, packing and the block view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

enum TAudioSampleType : int32_t {
  sampleInt8 = 0,
  sampleInt16 = 1,
  sampleInt32 = 2,
  sampleFloat = 3,
  sampleDouble = 4,
};

enum TSamplePacking : int32_t {
  packingInterleaved = 0,
};

// A block of audio bytes that the view does not own; a trailing partial sample or frame is
// ignored by whoever reads it.
using TAudioBlockView = std::pair<const std::byte*, size_t>;

constexpr bool isKnownSampleType(TAudioSampleType type) { return type >= sampleInt8 && type <= sampleDouble; }

// Bytes of one sample; 1 for a value outside the enumeration.
constexpr size_t bytesPerSample(TAudioSampleType type) {
  switch (type) {
    case sampleInt16: return 2;
    case sampleInt32: return 4;
    case sampleFloat: return 4;
    case sampleDouble: return 8;
    default: return 1;
  }
}

// What a conversion scales by: the positive maximum of an integer type, 1 for floating types.
constexpr double fullScaleValue(TAudioSampleType type) {
  switch (type) {
    case sampleInt8: return 127.0;
    case sampleInt16: return 32767.0;
    case sampleInt32: return 2147483647.0;
    default: return 1.0;
  }
}

// The sample type of packed linear PCM of that kind and width; none for a width the types lack.
constexpr std::optional<TAudioSampleType> sampleTypeOfPcm(bool isFloat, unsigned bitsPerSample) {
  if (isFloat) {
    if (bitsPerSample == 32) return sampleFloat;
    if (bitsPerSample == 64) return sampleDouble;
    return std::nullopt;
  }
  switch (bitsPerSample) {
    case 8: return sampleInt8;
    case 16: return sampleInt16;
    case 32: return sampleInt32;
    default: return std::nullopt;
  }
}
