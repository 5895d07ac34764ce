// An audio source of the gateway client that the application feeds with 16-bit PCM blocks.
#pragma once

#include "bridge_gateway/AudioCapturer.h"
#include "webrtc/MediaSource.h"

#include <memory>
#include <mutex>

class GatewayAudioSource : public webrtc::AudioSource, public std::enable_shared_from_this<GatewayAudioSource> {
 public:
  static constexpr int kFrameDurationMs = 20;
  static std::shared_ptr<GatewayAudioSource> create(webrtc::AudioConfig config);
  std::string label() const override { return "GatewayAudioSource"; }
  const webrtc::AudioConfig& config() const { return outputFormat(); }
  // Dropped unless started; the bytes are copied before the call returns.
  void consumeFrame(const std::uint8_t* data, std::size_t size);

 protected:
  webrtc::Promise<void> doStart() override;
  webrtc::Promise<void> doStop() override;

 private:
  explicit GatewayAudioSource(webrtc::AudioConfig config) : AudioSource(config, kFrameDurationMs) {}
  void onAudio(AudioAvailableEventArgs& args);

  std::mutex mutex_;
  std::shared_ptr<AudioCapturer> capture_;
};
