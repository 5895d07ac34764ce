// PCM from the page and from decoders reaches the converters unchecked: any block of any format,
// cut at any byte, through a format converter and a rate converter, block after block.
#include "audio_base/AudioManipulatorSet.h"
#include "audio_base/AudioReformatter.h"
#include "audio_base/AudioResampler.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {
constexpr std::array<unsigned, 8> kRates = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
constexpr size_t kSettingsBytes = 4;
}  // namespace

// Four setting bytes (types, channels, rates, block length), then the PCM.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingsBytes) return 0;
  const auto inType = static_cast<TAudioSampleType>(data[0] % 6);
  const auto outType = static_cast<TAudioSampleType>((data[0] / 6) % 6);
  const int inChannels = data[1] % 4;
  const int outChannels = (data[1] / 4) % 4;
  const unsigned inRate = kRates[data[2] % kRates.size()];
  const unsigned outRate = kRates[(data[2] / kRates.size()) % kRates.size()];
  const size_t block = 1 + data[3];
  auto chain = IAudioManipulatorSet::createManipulatorSet();
  chain->manipulators.push_back(IAudioReformatter::createReformatter(inType, inChannels, outType, outChannels));
  chain->manipulators.push_back(
      IAudioResampler::createResampler(outType, packingInterleaved, outChannels, inRate, outRate));
  const auto* pcm = reinterpret_cast<const std::byte*>(data + kSettingsBytes);
  const size_t length = size - kSettingsBytes;
  volatile std::byte sink{0};
  for (size_t at = 0; at < length; at += block) {
    const size_t n = length - at < block ? length - at : block;
    const CBuffer<std::byte>* out = chain->process({pcm + at, n});
    if (out->unread() != 0) sink = out->data()[out->unread() - 1];
  }
  (void)sink;
  return 0;
}
