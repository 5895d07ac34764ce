// The capture of what the computer plays: the audio device layer's system-audio stream of the
// default output device (every other process's sound, not this process's own), 48000 Hz mono,
// whose blocks go to the client.
#pragma once

#include "media_system_audio/ScreenCaptureClient.h"

#include "audiodevices/AudioDeviceSystem.h"

#include <atomic>
#include <memory>
#include <mutex>

class ScreenCapture {
 public:
  ScreenCapture() = default;
  ~ScreenCapture();
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;

  // Not owned; set before the first start.
  IScreenCaptureClient* m_ScreenCamera() const { return client_.load(); }
  void setM_ScreenCamera(IScreenCaptureClient* client) { client_.store(client); }

  // Finds the default output's monitor and starts recording it; failures are logged.
  void updateAvailableContent();
  void startRecording();
  // Once it returns no block is delivered any more.
  void stopRecording();

  static constexpr double kSampleRate = 48000;
  static constexpr unsigned kChannels = 1;

 private:
  void didOutput(TAudioStatus status, const std::byte* data, size_t frames);
  void deliver(TAudioStatus status, const std::byte* data, size_t frames);

  std::atomic<IScreenCaptureClient*> client_{nullptr};
  // Start and stop come from the engine's threads; the stream's own thread never takes it.
  std::mutex mutex_;
  std::unique_ptr<IAudioInputStream> stream_;
  TAudioStreamFormat format_;
  // A stream reports its end once; later blocks of a stopped stream are not looked at.
  std::atomic<bool> ended_{false};
};
