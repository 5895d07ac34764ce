// Where the capture handlers send what cameras and screens produce, beyond the page: encoded video
// to the meeting connection's RTMP streams, raw frames and audio to the gateway's upstreams. The
// application provides it from its meeting-connection and gateway handlers; without them frames
// are refused (false) or go nowhere.
#pragma once

#include "audio_base/Buffer.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

class ICaptureRoutes {
 public:
  using TBytes = std::pair<std::byte*, size_t>;

  virtual ~ICaptureRoutes() = default;

  // The meeting connection: one encoded video message body for the stream with that id; false
  // without a connection or such a stream.
  virtual bool sendVideoDataToStream(const std::string& streamId, const CBuffer<std::byte>& data,
                                     std::chrono::milliseconds timestamp) = 0;

  // The gateway's upstreams. Without a gateway handler they do nothing.
  virtual bool hasGateway() const = 0;
  virtual void initVideoStream(int width, int height, int frameRate) = 0;
  virtual void startVideoStream() = 0;
  virtual void stopVideoStream() = 0;
  // width x height 24-bit pixels.
  virtual void consumeVideoBuffer(TBytes pixels, int width, int height) = 0;
  virtual void initScreenShareStream(int width, int height, int frameRate) = 0;
  virtual void startScreenShareStream() = 0;
  virtual void stopScreenShareStream() = 0;
  virtual void consumeScreenShareBuffer(TBytes pixels, int height, int width) = 0;
  virtual void startScreenShareAudioStream(int sampleRate, int channels) = 0;
  virtual void stopScreenShareAudioStream() = 0;
  virtual void consumeScreenShareAudioBuffer(TBytes samples) = 0;
};
