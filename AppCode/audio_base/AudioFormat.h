// The PCM vocabulary every audio component shares: sample types and packing.
#pragma once

#include <cstddef>
#include <cstdint>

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
