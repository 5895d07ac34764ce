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
      integerRatio(inRate != 0 ? gsl::narrow<int32_t>(outRate / inRate) : 0) {
  if (inRate == 0 || outRate == 0 || inRate == outRate) return;
  filter = std::make_unique<CResampleFilter>(inRate, outRate);
  history.resize(static_cast<size_t>(channels > 0 ? channels : 0));
}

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
  if (filter == nullptr) return true;  // no output rate

  const size_t taps = filter->taps();
  const auto channelCount = static_cast<size_t>(channels);
  for (size_t c = 0; c < channelCount; ++c) {
    std::vector<float>& h = history[c];
    const size_t held = h.size();
    if (!primed) {
      // The stream before its first frame holds that frame: no step at the start. The first
      // output lies latency() frames before the first input, its first tap taps / 2 - 1 earlier.
      T first;
      std::memcpy(&first, input.first + c * sizeof(T), sizeof(T));
      h.assign(filter->latency() + taps / 2 - 1, static_cast<float>(first));
    }
    h.resize(h.size() + frames);
    resample::appendChannel<T>(input.first, frames, c, channelCount, h.data() + (primed ? held : h.size() - frames));
  }
  primed = true;

  std::byte* out = output->bytes.get();
  filtered.resize(produced);
  TFilterPosition next;
  for (size_t c = 0; c < channelCount; ++c) {
    // The counts and positions keep every tap of these outputs inside the frames held.
    next = position;
    filter->run(history[c].data(), next, produced, filtered.data());
    for (size_t o = 0; o < produced; ++o) resample::storeSample<T>(out, o * channelCount + c, resample::toSample<T>(filtered[o]));
  }
  // Drop what no later output reaches; a first tap past the frames held skips frames to come.
  const size_t dropped = std::min(next.firstTap, history[0].size());
  for (auto& h : history) h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(dropped));
  position = {next.firstTap - dropped, next.remainder};
  return true;
}

}  // namespace details
