// Raw PCM: 20 ms blocks at 48000 Hz (other rates are converted) sent as they are, with sound
// format 0 in the header byte.
#pragma once

#include "bridge_codecs/AudioEncoder.h"

class CRawEncoder final : public CAudioEncoder {
 public:
  static constexpr size_t kOutputBytes = 30720;

  std::chrono::milliseconds preferredUnitDuration() const override { return std::chrono::milliseconds(20); }
  unsigned preferredRawAudioLen() const override;
  TAudioCodec codec() const override { return kAudioRawPcm; }
  // 20 ms of input at the input rate (220 frames at 11025 Hz).
  size_t requiredData(size_t available) const override;

 protected:
  // Succeeds once.
  std::optional<TMicrophoneMode> initInternal(const TMicrophoneMode& inputMode) override;
  // Any block of whole frames that fits the output: a converted 20 ms block may be a frame short
  // or long of 960 frames when the input rate has no whole number of frames in 20 ms.
  size_t encodeInternal(TAudioBlockView pcm, std::pair<std::byte*, size_t>& codedBytes) override;

 private:
  bool prepared = false;
  CBuffer<std::byte> output{0};
};
