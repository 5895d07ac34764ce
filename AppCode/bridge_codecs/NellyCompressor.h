// Nellymoser: 16-bit mono at 11025, 22050 or 44100 Hz (faster microphones are converted to
// 44100 Hz), coded 256 samples into 64 bytes at a time by the runtime's own speech codec.
#pragma once

#include "audio_base/AudioReformatter.h"
#include "bridge_codecs/AudioEncoder.h"

struct SpeechCodecHandle;

class CNellyCompressor final : public CAudioEncoder {
 public:
  ~CNellyCompressor() override;

  static constexpr unsigned kRawAudioLen = 2048;
  static constexpr size_t kBlockPcmBytes = 512;
  static constexpr size_t kBlockBytes = 64;

  std::chrono::milliseconds preferredUnitDuration() const override { return std::chrono::milliseconds(33); }
  unsigned preferredRawAudioLen() const override { return kRawAudioLen; }
  TAudioCodec codec() const override { return kAudioNelly; }
  // Whole samples whose conversion gives whole 512-byte blocks, at least 2048 bytes of them.
  size_t requiredData(size_t available) const override;

 protected:
  // Refuses stereo and samples other than 16-bit, which the codec does not take.
  std::optional<TMicrophoneMode> initInternal(const TMicrophoneMode& inputMode) override;
  // Samples short of a whole block wait for the next call, so that none is lost.
  size_t encodeInternal(TAudioBlockView pcm, std::pair<std::byte*, size_t>& codedBytes) override;

 private:
  SpeechCodecHandle* encoder = nullptr;
  CBuffer<std::byte> pending{0};
  CBuffer<std::byte> output{0};
};
