#include "bridge_codecs/OpusEncoder.h"

#include <opus/opus.h>

#include <array>
#include <cstring>

namespace {
constexpr int32_t kRateIndex48000 = 3;
constexpr int32_t kSixteenBits = 16;
constexpr unsigned kCodecRate = 48000;
// 40 ms of frames by input rate index (11025, 22050, 44100, 48000, 96000 Hz).
constexpr std::array<size_t, kMicrophoneRates.size()> kFramesOf40Ms = {441, 882, 1764, 1920, 3840};
constexpr unsigned kFrameMonoSamples = 1920;
}  // namespace

COpusEncoder::~COpusEncoder() {
  if (encoder != nullptr) opus_encoder_destroy(encoder);
}

unsigned COpusEncoder::preferredRawAudioLen() const { return kFrameMonoSamples * inputFrameBytes(); }

size_t COpusEncoder::requiredData(size_t available) const { return unitOfInput(kFramesOf40Ms, available); }

std::optional<TMicrophoneMode> COpusEncoder::initInternal(const TMicrophoneMode& inputMode) {
  if (encoder != nullptr || inputMode.bitsPerSample != kSixteenBits) return std::nullopt;
  channels = inputMode.stereo ? 2 : 1;
  int error = OPUS_OK;
  OpusEncoder* created = opus_encoder_create(static_cast<opus_int32>(kCodecRate), channels, OPUS_APPLICATION_AUDIO, &error);
  if (error != OPUS_OK || created == nullptr) {
    if (created != nullptr) opus_encoder_destroy(created);
    return std::nullopt;
  }
  if (opus_encoder_ctl(created, OPUS_SET_BITRATE(kBitRate)) != OPUS_OK) {
    opus_encoder_destroy(created);
    return std::nullopt;
  }
  encoder = created;
  output.resize(kMaxPacketBytes);
  TMicrophoneMode mode = inputMode;
  mode.rateIndex = kRateIndex48000;
  return mode;
}

size_t COpusEncoder::encodeInternal(TAudioBlockView pcm, std::pair<std::byte*, size_t>& codedBytes) {
  if (encoder == nullptr || pcm.second != preferredRawAudioLen()) return 0;
  // libopus reads aligned 16-bit samples.
  std::array<opus_int16, kFrameMonoSamples * 2> samples;
  std::memcpy(samples.data(), pcm.first, pcm.second);
  const int frameSize = static_cast<int>(pcm.second / (sizeof(opus_int16) * static_cast<size_t>(channels)));
  const opus_int32 written =
      opus_encode(encoder, samples.data(), frameSize, output.data(), static_cast<opus_int32>(output.size()));
  if (written <= 0) return 0;
  codedBytes = {reinterpret_cast<std::byte*>(output.data()), static_cast<size_t>(written)};
  return pcm.second;
}
