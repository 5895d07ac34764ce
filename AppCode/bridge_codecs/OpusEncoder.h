// Opus through libopus: 40 ms frames of 16-bit PCM at 48000 Hz (other rates are converted),
// general-audio profile at 64 kbit/s.
#pragma once

#include "bridge_codecs/AudioEncoder.h"

#include <vector>

struct OpusEncoder;

class COpusEncoder final : public CAudioEncoder {
 public:
  static constexpr size_t kMaxPacketBytes = 22968;
  static constexpr int kBitRate = 64000;

  COpusEncoder() = default;
  ~COpusEncoder() override;
  COpusEncoder(const COpusEncoder&) = delete;
  COpusEncoder& operator=(const COpusEncoder&) = delete;

  std::chrono::milliseconds preferredUnitDuration() const override { return std::chrono::milliseconds(40); }
  unsigned preferredRawAudioLen() const override;
  TAudioCodec codec() const override { return kAudioOpus; }
  // 40 ms of input at the input rate.
  size_t requiredData(size_t available) const override;

 protected:
  // Refuses samples other than 16-bit, which libopus takes.
  std::optional<TMicrophoneMode> initInternal(const TMicrophoneMode& inputMode) override;
  // Exactly one 40 ms frame.
  size_t encodeInternal(TAudioBlockView pcm, std::pair<std::byte*, size_t>& codedBytes) override;

 private:
  OpusEncoder* encoder = nullptr;
  int channels = 1;
  std::vector<unsigned char> output;
};
