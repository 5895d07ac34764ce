// Bases of the sources that the application feeds from outside: the package starts and stops them
// with the tracks built on them, and a started source raises frames to its track.
#pragma once

#include "webrtc/MediaTypes.h"
#include "webrtc/Promise.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace webrtc {

class MediaSource {
 public:
  virtual ~MediaSource() = default;
  // A started source is not started again: the result is then resolved at once.
  Promise<void> start();
  Promise<void> stop();
  bool isStarted() const;
  virtual std::string label() const = 0;

 protected:
  virtual Promise<void> doStart() = 0;
  virtual Promise<void> doStop() = 0;

 private:
  // Shared with a start that fails later, which may come after the source has gone.
  struct Started {
    std::mutex mutex;
    bool value = false;
  };
  const std::shared_ptr<Started> started_ = std::make_shared<Started>();
};

// Frames go to one sink (the track); it is called on the raising thread, outside any lock.
template <typename Frame>
class FrameSinkSlot {
 public:
  using Sink = std::function<void(Frame&&)>;
  void set(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
  }
  void raise(Frame&& frame) const {
    std::shared_ptr<Sink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = sink_;
    }
    if (sink) (*sink)(std::move(frame));
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Sink> sink_;
};

class VideoSource : public MediaSource {
 public:
  // `outputFormat` is what raiseFrame delivers unless a frame says otherwise; `target` the size
  // and rate the source aims at.
  VideoSource(PixelFormat outputFormat, VideoConfig target) : outputFormat_(outputFormat), target_(target) {}
  PixelFormat outputFormat() const { return outputFormat_; }
  const VideoConfig& targetConfig() const { return target_; }
  void raiseFrame(VideoFrame&& frame) { sink_.raise(std::move(frame)); }
  void setFrameSink(FrameSinkSlot<VideoFrame>::Sink sink) { sink_.set(std::move(sink)); }

 private:
  const PixelFormat outputFormat_;
  const VideoConfig target_;
  FrameSinkSlot<VideoFrame> sink_;
};

class AudioSource : public MediaSource {
 public:
  AudioSource(AudioConfig format, int frameDurationMs) : format_(format), frameDurationMs_(frameDurationMs) {}
  const AudioConfig& outputFormat() const { return format_; }
  int frameDurationMs() const { return frameDurationMs_; }
  void raiseFrame(AudioFrame&& frame) { sink_.raise(std::move(frame)); }
  void setFrameSink(FrameSinkSlot<AudioFrame>::Sink sink) { sink_.set(std::move(sink)); }

 private:
  const AudioConfig format_;
  const int frameDurationMs_;
  FrameSinkSlot<AudioFrame> sink_;
};

}  // namespace webrtc
