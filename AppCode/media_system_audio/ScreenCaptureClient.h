// What the system-audio capture reports to: every captured block, and the user ending the
// capture from the system's own controls. Both arrive on the audio device's thread.
#pragma once

#include "audiodevices/AudioDeviceSystem.h"

#include <cstddef>

struct TSystemAudioBlock {
  const std::byte* data = nullptr;
  size_t length = 0;
  TAudioStreamFormat format;
};

class IScreenCaptureClient {
 public:
  virtual ~IScreenCaptureClient() = default;
  virtual void handleScAudioData(const TSystemAudioBlock& block) = 0;
  virtual void stopScreenShare() = 0;
};
