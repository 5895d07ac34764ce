// A block of decoded PCM audio, owning its bytes or viewing the caller's.
#pragma once

#include "audio_base/AudioFormat.h"

#include <chrono>
#include <cstddef>
#include <memory>

class IAudioPacket {
 public:
  virtual ~IAudioPacket() = default;
  virtual unsigned rate() const = 0;
  virtual unsigned channels() const = 0;
  virtual TAudioSampleType sampleType() const = 0;
  virtual TSamplePacking samplePacking() const = 0;
  // Frames: size / (bytes per sample x channels).
  virtual size_t sampleCount() const = 0;
  // Frames / rate, rounded to whole milliseconds.
  virtual std::chrono::milliseconds duration() const = 0;
  virtual std::byte* audioData() const = 0;
  virtual size_t size() const = 0;

  // `size` new, uninitialised bytes (none for 0).
  static std::unique_ptr<IAudioPacket> create(size_t size, unsigned rate, unsigned channels, TAudioSampleType type,
                                              TSamplePacking packing);
  static std::unique_ptr<IAudioPacket> createFromBuffer(const std::byte* data, size_t size, unsigned rate,
                                                        unsigned channels, TAudioSampleType type, TSamplePacking packing);
  // The caller's bytes must outlive the packet.
  static std::unique_ptr<IAudioPacket> createFromNonOwningBuffer(std::byte* data, size_t size, unsigned rate,
                                                                 unsigned channels, TAudioSampleType type,
                                                                 TSamplePacking packing);
};
