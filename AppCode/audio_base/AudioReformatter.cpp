#include "audio_base/AudioReformatter.h"

#include "audio_base/ConvertKernels.h"

std::unique_ptr<IAudioReformatter> IAudioReformatter::createReformatter(TAudioSampleType inType, int inChannels,
                                                                        TAudioSampleType outType, int outChannels) {
  return std::make_unique<details::CAudioReformatter>(inType, inChannels, outType, outChannels);
}

namespace details {

bool CAudioReformatter::manipulate(TAudioBlockView input, CBuffer<std::byte>* output) {
  if (!isKnownSampleType(inSampleType) || !isKnownSampleType(outSampleType_)) return false;
  if (inChannels < 1 || outChannels_ < 1) return false;
  if (inChannels != outChannels_ && inChannels != 1 && outChannels_ != 1) return false;
  const size_t inFrameBytes = bytesPerSample(inSampleType) * static_cast<size_t>(inChannels);
  const size_t frames = input.second / inFrameBytes;
  if (inSampleType == outSampleType_ && inChannels == outChannels_) {
    output->assign(input.first, frames * inFrameBytes);
    return true;
  }
  const size_t outBytes = frames * bytesPerSample(outSampleType_) * static_cast<size_t>(outChannels_);
  output->setSize(outBytes);
  if (frames == 0) return true;
  convert::kConversions[inSampleType][outSampleType_](input.first, frames, inChannels, output->bytes.get(),
                                                      outChannels_);
  return true;
}

}  // namespace details
