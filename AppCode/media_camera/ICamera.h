// A camera of the machine as the meeting page uses it, and the receiver of its output.
#pragma once

#include "app_base/Geometry.h"
#include "audio_base/Buffer.h"
#include "bridge_media/MediaMessages.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct TCameraMode {
  CSize size;
  int32_t frameRate = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 46;
  bool operator==(const TCameraMode& other) const { return size == other.size && frameRate == other.frameRate; }
};

// The page's copy of one BGRA frame: width x height x 4 bytes, reused from frame to frame; the
// handler keeps its own reference while it hands the frame over.
using TCameraPageBuffer = std::shared_ptr<CBuffer<std::byte>>;

class ICameraOutHandler {
 public:
  virtual ~ICameraOutHandler() = default;
  // Releases a capture thread that waits in handleRawBitmap for this camera.
  virtual void cancelPendingCallbacks(int cameraId) = 0;
  // Returns when the page has taken the frame or the wait was cancelled; false when the frame had
  // nowhere to go.
  virtual bool handleRawBitmap(int cameraId, CSize size, TCameraPageBuffer pixels) = 0;
  // A 24-bit frame for the gateway (gateway mode only).
  virtual bool handleRawFrame(CSize size, std::pair<std::byte*, size_t> pixels) = 0;
  // One encoded video message body for the published stream with that id.
  virtual bool sendDataToNetStream(const std::string& streamId, const CBuffer<std::byte>& data,
                                   std::chrono::milliseconds timestamp) = 0;
};

class ICamera {
 public:
  virtual ~ICamera() = default;
  virtual void setOutputHandler(ICameraOutHandler* handler) = 0;
  virtual std::wstring name() const = 0;
  virtual std::vector<TCameraMode> supportedModes() const = 0;
  virtual TCameraMode selectedMode() const = 0;
  virtual bool initialize(CSize size, int frameRate) = 0;
  virtual bool setImageFlip(bool horizontal, bool vertical) = 0;
  virtual std::pair<bool, bool> getImageFlip() const = 0;
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual bool pause(bool paused) = 0;
  virtual bool isStarted() const = 0;
  virtual bool isStopped() const = 0;
  virtual bool setCompressorParameters(TVideoCodec codec, int bandwidth, int keyFrameInterval, int quality) = 0;
  virtual bool setTargetStreamId(const std::string& id) = 0;
  virtual std::string getTargetStreamId() const = 0;
};
