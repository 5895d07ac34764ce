#include "audio_base/AudioResampler.h"

#include "audio_base/ResampleKernels.h"

#include <gsl/narrow>

#include <cstring>
#include <limits>

std::unique_ptr<IAudioResampler> IAudioResampler::createResampler(TAudioSampleType type, TSamplePacking packing,
                                                                  int channels, unsigned inRate, unsigned outRate) {
  return std::make_unique<details::CResampler>(type, packing, channels, inRate, outRate);
}

namespace details {

CResampler::CResampler(TAudioSampleType type, TSamplePacking packing, int channels, unsigned inRate, unsigned outRate)
    : sampleType(type),
      packing(packing),
      channels(channels),
      inRate_(inRate),
      outRate_(outRate),
      integerRatio(inRate != 0 ? gsl::narrow<int32_t>(outRate / inRate) : 0) {}

bool CResampler::manipulate(TAudioBlockView input, CBuffer<std::byte>* output) {
  const size_t frameBytes = bytesPerSample(sampleType) * static_cast<size_t>(channels > 0 ? channels : 1);
  if (inRate_ == outRate_) {
    output->assign(input.first, input.second - input.second % frameBytes);
    return true;
  }
  if (packing != packingInterleaved || channels < 1 || inRate_ == 0) return false;
  switch (sampleType) {
    case sampleInt8: return convert<int8_t>(input, output);
    case sampleInt16: return convert<int16_t>(input, output);
    case sampleInt32: return convert<int32_t>(input, output);
    default: return false;
  }
}

size_t CResampler::outputFrames(size_t frames) {
  const uint64_t in = inRate_;
  const uint64_t out = outRate_;
  if (out != 0 && frames > (std::numeric_limits<uint64_t>::max() - in) / out) throw gsl::narrowing_error();
  const uint64_t scaled = static_cast<uint64_t>(frames) * out;  // frames * ratio, times inRate
  if (out % in == 0) return gsl::narrow<size_t>(scaled / in);
  if (out > in) {
    // Carry in [0, 1): the whole frames of frames * ratio + carry.
    const uint64_t total = scaled + static_cast<uint64_t>(carryNumerator);
    const auto produced = gsl::narrow<int32_t>(total / in);
    carryNumerator = static_cast<int64_t>(total % in);
    return static_cast<size_t>(produced);
  }
  // Carry in (-1, 0]: frames * ratio + carry rounded up, so that a block whose positions reach
  // one more output frame gives it and the next block gives one less.
  const int64_t total = gsl::narrow<int64_t>(scaled) + carryNumerator;
  const int64_t produced = total <= 0 ? 0 : (total + static_cast<int64_t>(in) - 1) / static_cast<int64_t>(in);
  carryNumerator = total - produced * static_cast<int64_t>(in);
  return static_cast<size_t>(produced);
}

template <typename T>
bool CResampler::convert(TAudioBlockView input, CBuffer<std::byte>* output) {
  const auto stride = sizeof(T) * static_cast<size_t>(channels);
  const size_t frames = input.second / stride;
  if (frames == 0) {
    output->clear();
    return true;
  }
  const size_t produced = outputFrames(frames);
  const size_t bytes = produced * stride;
  if (outRate_ < inRate_) (void)gsl::narrow<uint32_t>(bytes);
  output->setSize(bytes);
  if (bytes == 0) return true;
  for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
    const resample::TInChannel<T> in{input.first + c * sizeof(T), stride};
    const resample::TOutChannel<T> out{output->bytes.get() + c * sizeof(T), stride};
    if (outRate_ % inRate_ == 0) {
      resample::upsampleWhole(in, frames, out, static_cast<int64_t>(integerRatio));
    } else if (outRate_ > inRate_) {
      resample::upsampleFraction(in, frames, out, produced, inRate_, outRate_);
    } else {
      resample::downsamplePick(in, frames, out, produced, inRate_, outRate_);
    }
  }
  return true;
}

}  // namespace details
