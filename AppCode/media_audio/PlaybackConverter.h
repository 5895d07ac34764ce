// Turns the player's mixed source audio into the format its output stream is fed: the rate first
// (in the source's sample type and channels), then the sample type and the channel count (a mono
// source goes to every channel). Pulls source blocks of a fixed size and keeps what a block gives
// beyond the request for the next one, so each request is filled exactly. After the first
// requests it allocates nothing. One thread at a time (the device's).
#pragma once

#include "audio_base/AudioReformatter.h"
#include "audio_base/AudioResampler.h"
#include "audio_base/Buffer.h"

#include <cstddef>
#include <memory>

class CPlaybackConverter {
 public:
  // Source blocks are this size, cut to whole frames.
  static constexpr size_t kBlockBytes = 128;
  // Fills `bytes` bytes at `block` with mixed source audio (silence where nothing plays).
  using TPull = void (*)(void* context, std::byte* block, size_t bytes);

  // None when the stages cannot convert between the two; a source of a type the mixer cannot
  // mix (other than 16- and 32-bit) plays as silence.
  static std::unique_ptr<CPlaybackConverter> create(const TAudioDescr& source, const TAudioDescr& device);

  void fill(std::byte* out, size_t frames, TPull pull, void* context);
  size_t sourceBlockBytes() const { return blockBytes; }

 private:
  CPlaybackConverter() = default;

  bool silent = false;
  size_t sourceFrameBytes = 0;
  size_t deviceFrameBytes = 0;
  size_t blockBytes = 0;
  std::unique_ptr<IAudioResampler> resampler;
  std::unique_ptr<IAudioReformatter> reformatter;
  std::unique_ptr<std::byte[]> block;
  CBuffer<std::byte> resampled{0};
  CBuffer<std::byte> reformatted{0};
  CBuffer<std::byte> pending{0};
};
