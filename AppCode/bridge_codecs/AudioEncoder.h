// Encoders of microphone PCM into the bodies of outgoing audio messages, header byte included:
// one per published microphone stream, initialised with the microphone's mode and fed on its
// capture thread.
#pragma once

#include "audio_base/AudioResampler.h"
#include "audio_base/MicrophoneMode.h"
#include "bridge_media/MediaMessages.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class IAudioEncoder {
 public:
  // Nellymoser (0 to 2), Opus (11) and raw PCM (14); empty for any other codec.
  static std::unique_ptr<IAudioEncoder> createEncoder(TAudioCodec codec);

  virtual ~IAudioEncoder() = default;
  virtual std::chrono::milliseconds preferredUnitDuration() const = 0;
  // Bytes of input the codec takes at a time.
  virtual unsigned preferredRawAudioLen() const = 0;
  // The first successful call fixes the input mode, the codec's mode and the header byte; later
  // calls return true and change nothing.
  virtual bool init(const TMicrophoneMode& mode) = 0;
  // Codes the start of `input` into `output` (header byte first); returns the input bytes used,
  // which the caller drops, or 0 when there is not enough input.
  virtual size_t encode(TAudioBlockView input, CBuffer<std::byte>& output) = 0;
  virtual TAudioCodec codec() const = 0;
};

// What every encoder shares: initialisation, the header byte, the rate conversion to the
// codec's rate and the framing of `encode`.
class CAudioEncoder : public IAudioEncoder {
 public:
  bool init(const TMicrophoneMode& mode) override;
  size_t encode(TAudioBlockView input, CBuffer<std::byte>& output) override;
  // The input bytes the next `encode` uses out of `available`; 0 when they are not enough.
  virtual size_t requiredData(size_t available) const = 0;

  int headerByte() const { return header; }
  const TMicrophoneMode& inputMode() const { return input; }
  const TMicrophoneMode& codecMode() const { return coded; }

 protected:
  // The mode the codec wants its input in; empty on failure.
  virtual std::optional<TMicrophoneMode> initInternal(const TMicrophoneMode& inputMode) = 0;
  // Codes PCM in the codec's mode; `codedBytes` is left pointing at the coded bytes (nothing
  // when the codec produced none). Returns the PCM bytes taken.
  virtual size_t encodeInternal(TAudioBlockView pcm, std::pair<std::byte*, size_t>& codedBytes) = 0;
  bool isInitialised() const { return initialised; }
  // Bytes of one sample, and of one frame, of the input mode.
  unsigned inputBytesPerSample() const;
  unsigned inputFrameBytes() const { return inputBytesPerSample() * channelCount(input); }
  // The bytes of one unit of input, `framesByRateIndex` frames at the input rate, when
  // `available` holds them; else 0.
  size_t unitOfInput(const std::array<size_t, kMicrophoneRates.size()>& framesByRateIndex, size_t available) const;

 private:
  bool initialised = false;
  TMicrophoneMode input{};
  TMicrophoneMode coded{};
  int header = 0;
  // Input rate to the codec's rate; none when they agree.
  std::unique_ptr<IAudioResampler> resampler;
  CBuffer<std::byte> work{0};
};
