#include "avcapture/V4l2Devices.h"

#include "avcapture/MjpegDecoder.h"
#include "avcapture/PackedFormats.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace avcapture {
namespace {

constexpr const char* kThreadName = "camera_capture";
constexpr const char* kDeviceFolder = "/dev";
constexpr const char* kDevicePrefix = "video";
constexpr unsigned kBufferCount = 4;
constexpr int kMinFrameRate = 1;
constexpr int kMaxFrameRate = 60;
constexpr size_t kBytesPerPixel = 2;

int xioctl(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

bool capturesVideo(const v4l2_capability& caps) {
  const uint32_t flags = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
  return (flags & V4L2_CAP_VIDEO_CAPTURE) != 0 && (flags & V4L2_CAP_STREAMING) != 0;
}

std::string lastError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::vector<TCaptureDeviceInfo> CV4l2Devices::devices() {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kDeviceFolder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kDevicePrefix, 0) == 0) paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<TCaptureDeviceInfo> found;
  for (const std::string& path : paths) {
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability caps{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 && capturesVideo(caps)) {
      const auto* card = reinterpret_cast<const char*>(caps.card);
      found.push_back({path, std::string(card, strnlen(card, sizeof(caps.card)))});
    }
    close(fd);
  }
  return found;
}

std::unique_ptr<ICaptureSession> CV4l2Devices::openSession(const std::string& uniqueId) {
  for (const auto& device : devices()) {
    if (device.uniqueId == uniqueId) return std::make_unique<CV4l2Session>(uniqueId);
  }
  return nullptr;
}

CV4l2Session::~CV4l2Session() { stop(); }

bool CV4l2Session::start(const TCaptureFormat& format, ICaptureFrameSink* sink, std::string& error) {
  stop();
  if (sink == nullptr) {
    error = "no frame sink";
    return false;
  }
  fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error = lastError("open");
    return false;
  }
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = static_cast<uint32_t>(format.width);
  fmt.fmt.pix.height = static_cast<uint32_t>(format.height);
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  // Packed 4:2:2 where the camera gives it; else the JPEG frames most cameras offer.
  bool accepted = false;
  for (const uint32_t pixelFormat : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}) {
    fmt.fmt.pix.pixelformat = pixelFormat;
    if (xioctl(fd_, VIDIOC_S_FMT, &fmt) == 0 && fmt.fmt.pix.pixelformat == pixelFormat) {
      accepted = true;
      break;
    }
  }
  if (!accepted) {
    error = "the device delivers neither YUYV nor MJPEG";
    release();
    return false;
  }
  width_ = static_cast<int>(fmt.fmt.pix.width);
  height_ = static_cast<int>(fmt.fmt.pix.height);
  mjpeg_ = fmt.fmt.pix.pixelformat == V4L2_PIX_FMT_MJPEG ? std::make_unique<CMjpegDecoder>() : nullptr;
  bytesPerRow_ = std::max<size_t>(fmt.fmt.pix.bytesperline, static_cast<size_t>(width_) * kBytesPerPixel);
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe.numerator = 1;
  parm.parm.capture.timeperframe.denominator =
      static_cast<uint32_t>(std::clamp(format.frameRate, kMinFrameRate, kMaxFrameRate));
  xioctl(fd_, VIDIOC_S_PARM, &parm);  // a device that keeps its own rate is still usable

  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (xioctl(fd_, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) {
    error = lastError("buffers");
    release();
    return false;
  }
  for (unsigned i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) break;
    void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
    if (start == MAP_FAILED) break;
    buffers_.push_back({start, buffer.length});
    xioctl(fd_, VIDIOC_QBUF, &buffer);
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  if (buffers_.size() != request.count || wakeFd_ < 0 || xioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
    error = lastError("stream");
    release();
    return false;
  }
  thread_ = std::thread([this, sink] { run(sink); });
  return true;
}

void CV4l2Session::run(ICaptureFrameSink* sink) {
  pthread_setname_np(pthread_self(), kThreadName);
  const size_t outStride = static_cast<size_t>(width_) * kBytesPerPixel;
  std::vector<uint8_t> converted(outStride * static_cast<size_t>(height_));
  for (;;) {
    pollfd fds[] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      sink->onCaptureError(lastError("poll"));
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_DQBUF, &buffer) != 0) {
      if (errno == EAGAIN) continue;
      sink->onCaptureError(lastError("dequeue"));
      return;
    }
    if (buffer.index < buffers_.size()) {
      const auto* bytes = static_cast<const uint8_t*>(buffers_[buffer.index].start);
      const size_t used = std::min<size_t>(buffer.bytesused, buffers_[buffer.index].length);
      std::string why;
      if (mjpeg_) {
        // A broken JPEG is dropped; the camera goes on with the next.
        if (mjpeg_->decode(bytes, used, converted.data(), outStride, width_, height_, why)) {
          sink->onFrame(TPackedFrame{converted.data(), outStride, width_, height_});
        }
      } else if (used >= bytesPerRow_ * static_cast<size_t>(height_)) {
        // A short buffer (a frame cut off by the driver) is given back unread.
        yuyvToUyvy(bytes, bytesPerRow_, converted.data(), outStride, width_, height_);
        sink->onFrame(TPackedFrame{converted.data(), outStride, width_, height_});
      }
    }
    xioctl(fd_, VIDIOC_QBUF, &buffer);
  }
}

void CV4l2Session::stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof(one)) < 0) {
      // The thread then ends at the next frame or error.
    }
    thread_.join();
  }
  release();
}

void CV4l2Session::release() {
  if (fd_ >= 0) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_, VIDIOC_STREAMOFF, &type);
  }
  for (const TMapped& b : buffers_) munmap(b.start, b.length);
  buffers_.clear();
  if (fd_ >= 0) close(fd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  fd_ = wakeFd_ = -1;
}

}  // namespace avcapture
