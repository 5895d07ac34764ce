// Real cameras through V4L2: every /dev/video node that captures video, streamed in YUYV or,
// where the camera offers only that, MJPEG.
#pragma once

#include "avcapture/CaptureDevices.h"
#include "avcapture/MjpegDecoder.h"

#include <atomic>
#include <memory>
#include <thread>

namespace avcapture {

class CV4l2Session : public ICaptureSession {
 public:
  explicit CV4l2Session(std::string path) : path_(std::move(path)) {}
  ~CV4l2Session() override;
  bool start(const TCaptureFormat& format, ICaptureFrameSink* sink, std::string& error) override;
  void stop() override;

 private:
  struct TMapped {
    void* start;
    size_t length;
  };
  void run(ICaptureFrameSink* sink);
  void release();
  std::string path_;
  int fd_ = -1;
  int wakeFd_ = -1;
  int width_ = 0;
  int height_ = 0;
  size_t bytesPerRow_ = 0;
  std::unique_ptr<CMjpegDecoder> mjpeg_;
  std::vector<TMapped> buffers_;
  std::thread thread_;
};

class CV4l2Devices : public ICaptureDevices {
 public:
  std::vector<TCaptureDeviceInfo> devices() override;
  std::unique_ptr<ICaptureSession> openSession(const std::string& uniqueId) override;
};

}  // namespace avcapture
