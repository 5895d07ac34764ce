// Converts captured system audio of one source format to what the gateway's screen-share audio
// stream takes: 16-bit signed mono at 48000 Hz. Made from the first block's format, it serves the
// blocks of one stream (the rate converter carries its fraction from block to block).
#pragma once

#include "audiodevices/AudioDeviceSystem.h"

#include "audio_base/AudioReformatter.h"
#include "audio_base/AudioResampler.h"

#include <cstddef>
#include <memory>
#include <vector>

class CSystemAudioConverter {
 public:
  static constexpr unsigned kOutputRate = 48000;
  static constexpr unsigned kOutputChannels = 1;
  static constexpr size_t kOutputBytesPerFrame = 2;

  // Null with `status` set when the source is no linear PCM the converter knows.
  static std::unique_ptr<CSystemAudioConverter> create(const TAudioStreamFormat& source, TAudioStatus& status);

  // Converts the whole frames of a block into `out` (a trailing partial frame is dropped); false
  // when a stage refuses it. For a source at another rate the samples made are not the block's
  // frame count: `out` holds as many as were made.
  bool convert(const std::byte* data, size_t length, std::vector<std::byte>& out);

  const TAudioStreamFormat& source() const { return source_; }

 private:
  CSystemAudioConverter(const TAudioStreamFormat& source, std::unique_ptr<IAudioReformatter> reformatter,
                        std::unique_ptr<IAudioResampler> resampler);

  TAudioStreamFormat source_;
  std::unique_ptr<IAudioReformatter> reformatter_;
  // Only for a source at another rate.
  std::unique_ptr<IAudioResampler> resampler_;
  CBuffer<std::byte> mono_{0};
  CBuffer<std::byte> resampled_{0};
};
