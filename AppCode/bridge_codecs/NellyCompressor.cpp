#include "bridge_codecs/NellyCompressor.h"

#include "codecs/speech/SpeechCodec.h"

#include <cmath>
#include <cstring>

namespace {
constexpr int32_t kRateIndex44100 = 2;
constexpr int32_t kRateIndex48000 = 3;
constexpr int32_t kRateIndex96000 = 4;
constexpr int32_t kSixteenBits = 16;
constexpr size_t kSampleBytes = 2;
}  // namespace

CNellyCompressor::~CNellyCompressor() { destroySpeechEncoder(&encoder); }

std::optional<TMicrophoneMode> CNellyCompressor::initInternal(const TMicrophoneMode& inputMode) {
  if (encoder || inputMode.stereo || inputMode.bitsPerSample != kSixteenBits) return std::nullopt;
  TMicrophoneMode mode = inputMode;
  if (mode.rateIndex == kRateIndex48000 || mode.rateIndex == kRateIndex96000) mode.rateIndex = kRateIndex44100;
  const unsigned rate = rateFromIndex(mode.rateIndex);
  if (rate == 0) return std::nullopt;
  if (createSpeechEncoder(&encoder) != kSpeechOk) return std::nullopt;
  return mode;
}

size_t CNellyCompressor::requiredData(size_t available) const {
  const double inRate = rateFromIndex(inputMode().rateIndex);
  const double codecRate = rateFromIndex(codecMode().rateIndex);
  if (inRate == 0 || codecRate == 0) return 0;
  const double ratio = codecRate / inRate;
  const size_t frames = available / kSampleBytes;
  const auto codedBytes = static_cast<size_t>(std::floor(static_cast<double>(frames) * ratio)) * kSampleBytes;
  if (codedBytes < kRawAudioLen) return 0;
  const size_t blockFrames = (codedBytes - codedBytes % kBlockPcmBytes) / kSampleBytes;
  const auto needFrames = static_cast<size_t>(std::ceil(static_cast<double>(blockFrames) / ratio));
  return std::min(needFrames, frames) * kSampleBytes;
}

size_t CNellyCompressor::encodeInternal(TAudioBlockView pcm, std::pair<std::byte*, size_t>& codedBytes) {
  if (!encoder) return 0;
  pending.append(pcm.first, pcm.second - pcm.second % kSampleBytes);
  output.clear();
  size_t taken = 0;
  while (pending.unread() >= kBlockPcmBytes) {
    int16_t samples[kSpeechFrameSamples];
    uint8_t frame[kSpeechFrameBytes];
    std::memcpy(samples, pending.data(), kBlockPcmBytes);
    SpeechCodecRequest request{};
    request.samples = samples;
    request.stream = frame;
    request.streamSize = kSpeechFrameBytes;
    if (encodeSpeechFrame(encoder, &request) == kSpeechOk)
      output.append(reinterpret_cast<const std::byte*>(frame), kBlockBytes);
    pending.consume(kBlockPcmBytes);
    taken += kBlockPcmBytes;
  }
  codedBytes = {output.data(), output.unread()};
  return taken;
}
