// Changes the rate of a stream of integer PCM blocks, block by block, through a low-pass filter
// that keeps what lies above the lower rate's Nyquist frequency from folding back (down) or from
// leaving images (up). Output frame o lies at input frame o * inRate / outRate, delayed by the
// filter's latency; the stream before the first frame counts as that frame. The fraction of an
// output frame that a block leaves over is carried into the next block, and the filter's history
// with it, so a converter serves one continuous stream. Channels of an interleaved block are
// converted frame by frame.
#pragma once

#include "audio_base/AudioManipulator.h"
#include "audio_base/ResampleFilter.h"

#include <cstdint>
#include <memory>
#include <vector>

struct TAudioDescr {
  TAudioSampleType sampleType;
  unsigned rate;
  int channels;
};

class IAudioResampler : public IAudioManipulator {
 public:
  static std::unique_ptr<IAudioResampler> createResampler(TAudioSampleType type, TSamplePacking packing, int channels,
                                                          unsigned inRate, unsigned outRate);

  virtual TAudioDescr getInputDescr() const = 0;
  virtual TAudioDescr getOutputDescr() const = 0;
  virtual unsigned inRate() const = 0;
  virtual unsigned outRate() const = 0;
};

namespace details {

class CResampler final : public IAudioResampler {
 public:
  CResampler(TAudioSampleType type, TSamplePacking packing, int channels, unsigned inRate, unsigned outRate);

  // Equal rates copy the block's whole frames of any type. Otherwise only interleaved 8-, 16- and
  // 32-bit integer blocks convert; others are refused with the output untouched. A block without
  // a whole frame gives an empty output and leaves the carry alone. Throws gsl::narrowing_error
  // when a count does not fit its integer type.
  bool manipulate(TAudioBlockView input, CBuffer<std::byte>* output) override;
  TAudioDescr getInputDescr() const override { return {sampleType, inRate_, channels}; }
  TAudioDescr getOutputDescr() const override { return {sampleType, outRate_, channels}; }
  unsigned inRate() const override { return inRate_; }
  unsigned outRate() const override { return outRate_; }

  // Output frames carried to the next block: in [0, 1) up, in (-1, 0] down.
  double carry() const { return static_cast<double>(carryNumerator) / inRate_; }
  // Input frames by which the output lags (0 for equal rates).
  size_t latency() const { return filter ? filter->latency() : 0; }

 private:
  template <typename T>
  bool convert(TAudioBlockView input, CBuffer<std::byte>* output);
  // Output frames for a block of `frames` input frames; updates the carry.
  size_t outputFrames(size_t frames);

  TAudioSampleType sampleType;
  TSamplePacking packing;
  int channels;
  unsigned inRate_;
  unsigned outRate_;
  // floor(outRate / inRate).
  int32_t integerRatio;
  // The carry in units of 1 / inRate frames, so that it stays exact.
  int64_t carryNumerator = 0;

  std::unique_ptr<CResampleFilter> filter;
  // Per channel, the input frames not yet behind every output's taps.
  std::vector<std::vector<float>> history;
  // The next output's, its first tap counted in each history (it may lie past the frames held).
  TFilterPosition position;
  bool primed = false;
  std::vector<float> filtered;
};

}  // namespace details
