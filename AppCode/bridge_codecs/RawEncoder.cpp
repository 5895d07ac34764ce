#include "bridge_codecs/RawEncoder.h"

#include <array>
#include <cstring>

namespace {
constexpr int32_t kRateIndex48000 = 3;
// 20 ms of frames by input rate index (11025, 22050, 44100, 48000, 96000 Hz).
constexpr std::array<size_t, kMicrophoneRates.size()> kFramesOf20Ms = {220, 441, 882, 960, 1920};
constexpr unsigned kFrameMonoSamples = 960;
}  // namespace

unsigned CRawEncoder::preferredRawAudioLen() const { return kFrameMonoSamples * inputFrameBytes(); }

size_t CRawEncoder::requiredData(size_t available) const { return unitOfInput(kFramesOf20Ms, available); }

std::optional<TMicrophoneMode> CRawEncoder::initInternal(const TMicrophoneMode& inputMode) {
  if (prepared) return std::nullopt;
  prepared = true;
  output.setSize(kOutputBytes);
  TMicrophoneMode mode = inputMode;
  mode.rateIndex = kRateIndex48000;
  return mode;
}

size_t CRawEncoder::encodeInternal(TAudioBlockView pcm, std::pair<std::byte*, size_t>& codedBytes) {
  const size_t frameBytes = inputFrameBytes();
  if (!isInitialised() || frameBytes == 0 || pcm.second == 0 || pcm.second % frameBytes != 0 ||
      pcm.second > kOutputBytes) {
    return 0;
  }
  std::memcpy(output.bytes.get(), pcm.first, pcm.second);
  codedBytes = {output.bytes.get(), pcm.second};
  return pcm.second;
}
