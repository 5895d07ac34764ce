// Capture routes that record what the capture handlers send: the gateway calls in order (with
// their integers) and the encoded video, optionally passed on to a real connection.
#pragma once

#include "extensions/CaptureRoutes.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CRecordingCaptureRoutes : public ICaptureRoutes {
 public:
  using Forward = std::function<bool(const std::string&, const CBuffer<std::byte>&, std::chrono::milliseconds)>;
  explicit CRecordingCaptureRoutes(bool gateway = true, Forward forward = {})
      : gateway_(gateway), forward_(std::move(forward)) {}

  bool sendVideoDataToStream(const std::string& streamId, const CBuffer<std::byte>& data,
                             std::chrono::milliseconds timestamp) override;
  bool hasGateway() const override { return gateway_; }
  void initVideoStream(int width, int height, int frameRate) override;
  void startVideoStream() override { record("startVideoStream"); }
  void stopVideoStream() override { record("stopVideoStream"); }
  void consumeVideoBuffer(TBytes pixels, int width, int height) override;
  void initScreenShareStream(int width, int height, int frameRate) override;
  void startScreenShareStream() override { record("startScreenShareStream"); }
  void stopScreenShareStream() override { record("stopScreenShareStream"); }
  void consumeScreenShareBuffer(TBytes pixels, int height, int width) override;
  void startScreenShareAudioStream(int sampleRate, int channels) override;
  void stopScreenShareAudioStream() override { record("stopScreenShareAudioStream"); }
  void consumeScreenShareAudioBuffer(TBytes samples) override;

  // "name a b c" for each call, in order.
  std::vector<std::string> calls() const;
  size_t count(const std::string& call) const;
  size_t videoSent() const;
  bool waitFor(const std::function<bool()>& done) const;

 private:
  void record(std::string call);

  const bool gateway_;
  const Forward forward_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
  size_t videoSent_ = 0;
  uint64_t changes_ = 0;
};
