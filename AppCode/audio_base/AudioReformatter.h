// Changes the sample type and the channel count of PCM blocks: values scale by the full-scale
// values of the two types and truncate toward zero (saturating), a mono block is copied into
// every output channel and a multichannel block mixes to mono by averaging its frames.
#pragma once

#include "audio_base/AudioManipulator.h"

#include <memory>

class IAudioReformatter : public IAudioManipulator {
 public:
  static std::unique_ptr<IAudioReformatter> createReformatter(TAudioSampleType inType, int inChannels,
                                                              TAudioSampleType outType, int outChannels);

  virtual TAudioSampleType outSampleType() const = 0;
  virtual int outChannels() const = 0;
};

namespace details {

class CAudioReformatter final : public IAudioReformatter {
 public:
  CAudioReformatter(TAudioSampleType inType, int inChannels, TAudioSampleType outType, int outChannels)
      : inSampleType(inType), inChannels(inChannels), outSampleType_(outType), outChannels_(outChannels) {}

  // Whole input frames only. Refuses unknown sample types, channel counts below 1 and channel
  // pairs other than equal, 1 to N and N to 1, leaving the output untouched.
  bool manipulate(TAudioBlockView input, CBuffer<std::byte>* output) override;
  TAudioSampleType outSampleType() const override { return outSampleType_; }
  int outChannels() const override { return outChannels_; }

 private:
  TAudioSampleType inSampleType;
  int inChannels;
  TAudioSampleType outSampleType_;
  int outChannels_;
};

}  // namespace details
