// The machine's cameras, in place of the platform's capture services: devices listed with a name
// and a unique id, and capture sessions that deliver packed 4:2:2 frames (Cb Y0 Cr Y1, 8 bits
// each) on a capture thread of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace avcapture {

struct TCaptureDeviceInfo {
  std::string uniqueId;
  std::string name;  // UTF-8; may be empty
  bool video = true;
  bool suspended = false;
};

// One captured frame; the bytes are valid during the call only.
struct TPackedFrame {
  const uint8_t* data = nullptr;
  size_t bytesPerRow = 0;
  int width = 0;
  int height = 0;
};

struct TCaptureFormat {
  int width = 0;
  int height = 0;
  int frameRate = 0;
};

class ICaptureFrameSink {
 public:
  virtual ~ICaptureFrameSink() = default;
  // On the session's capture thread, one frame at a time.
  virtual void onFrame(const TPackedFrame& frame) = 0;
  // A failure while capturing; capture may go on.
  virtual void onCaptureError(const std::string& what) = 0;
};

class ICaptureSession {
 public:
  virtual ~ICaptureSession() = default;
  // Starts delivering frames of the format (scaled by the device) to the sink; false with
  // `error` set when the device cannot. The sink must outlive the session's stop.
  virtual bool start(const TCaptureFormat& format, ICaptureFrameSink* sink, std::string& error) = 0;
  // Returns once no more frames are delivered.
  virtual void stop() = 0;
};

class ICaptureDevices {
 public:
  virtual ~ICaptureDevices() = default;
  virtual std::vector<TCaptureDeviceInfo> devices() = 0;
  // A session for the device with that unique id; none when it is gone.
  virtual std::unique_ptr<ICaptureSession> openSession(const std::string& uniqueId) = 0;

  // The machine's cameras: the V4L2 devices when there are any, else the synthetic camera.
  static std::shared_ptr<ICaptureDevices> system();
  // Tests put their own devices in place of the machine's; none restores them.
  static void setSystemForTests(std::shared_ptr<ICaptureDevices> devices);
};

}  // namespace avcapture
