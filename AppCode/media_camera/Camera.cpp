#include "media_camera/Camera.h"

#include "media_camera/CameraCaptureDelegate.h"

#include "app_base/Logger.h"
#include "app_base/ProcessClock.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr int kWidthStep = 16;
constexpr int kHeightStep = 8;
constexpr int kBgraBits = 32;
constexpr size_t kBgraBytes = 4;
constexpr size_t kRgbBytes = 3;
constexpr int kBitsPerByte = 8;

std::string narrowName(const std::wstring& name) {
  std::string out;
  out.reserve(name.size());
  for (wchar_t c : name) out.push_back(static_cast<char>(static_cast<unsigned>(c) & 0xFF));
  return out;
}

int alignedDimension(long value, int minimum, int step, int maximum) {
  if (value < minimum) return minimum;
  return static_cast<int>(std::min<long>(value - value % step, maximum));
}
}  // namespace

CCamera::CCamera(unsigned cameraId, std::wstring&& name, std::string uniqueId, bool gatewayMode)
    : cameraId_(cameraId), name_(std::move(name)), uniqueId_(std::move(uniqueId)), gatewayMode_(gatewayMode) {
  CLogger::logString(kLogInfo, fmt::format("Selected camera : {}", narrowName(name_)));
}

CCamera::~CCamera() {
  if (started_) stop();
}

std::vector<TCameraMode> CCamera::supportedModes() const {
  std::vector<TCameraMode> modes = modes_;
  std::sort(modes.begin(), modes.end(), [](const TCameraMode& a, const TCameraMode& b) {
    return a.size.cx < b.size.cx && a.size.cy < b.size.cy;
  });
  modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
  return modes;
}

bool CCamera::initialize(CSize size, int frameRate) {
  initialized_ = false;
  const int width = alignedDimension(size.cx, kMinWidth, kWidthStep, kMaxDimension);
  const int height = alignedDimension(size.cy, kMinHeight, kHeightStep, kMaxDimension);
  selectedMode_ = TCameraMode{CSize(width, height), frameRate, 0, 46};
  captureSize_ = CSize(width, height);
  initialized_ = true;
  return true;
}

bool CCamera::setImageFlip(bool horizontal, bool vertical) {
  flipHorizontal_ = horizontal;
  flipVertical_ = vertical;
  return true;
}

bool CCamera::start() {
  if (!initialized_ || started_) return false;
  runningSize_ = captureSize_;
  const int width = static_cast<int>(runningSize_.cx);
  const int height = static_cast<int>(runningSize_.cy);
  frameBitmap_ = CMemoryBitmap::createMemoryBitmap(runningSize_, kBgraBits);
  rowLength_ = static_cast<size_t>(width) * kBgraBytes;
  pageBuffer_ = std::make_shared<CBuffer<std::byte>>(rowLength_ * static_cast<size_t>(height));
  delegate_ = std::make_unique<CCameraCaptureDelegate>(width, height, this);
  started_ = true;
  paused_ = false;
  createEncoder();

  session_ = avcapture::ICaptureDevices::system()->openSession(uniqueId_);
  if (!session_) {
    CLogger::logString(kLogWarning, fmt::format("Could not open Camera Capture device, error: {} {}", 1100,
                                                "the device is not available"));
    return false;
  }
  std::string error;
  if (!session_->start({width, height, selectedMode_.frameRate}, delegate_.get(), error)) {
    CLogger::logString(kLogWarning, fmt::format("Could not open Camera Capture device, error: {} {}.", 1100, error));
    session_.reset();
    return false;
  }
  CLogger::logString(kLogInfo, "Camera Device successfully opened");
  return true;
}

bool CCamera::stop() {
  if (ICameraOutHandler* handler = handler_.load()) handler->cancelPendingCallbacks(static_cast<int>(cameraId_));
  // Ends the capture thread: no frame is in handleNewFrame afterwards.
  if (session_) session_->stop();
  session_.reset();
  if (!gatewayMode_) destroyEncoder();
  started_ = false;
  delegate_.reset();
  return false;
}

bool CCamera::pause(bool paused) {
  if (!started_ || paused_ == paused) return false;
  paused_ = paused;
  return true;
}

void CCamera::destroyEncoder() {
  std::lock_guard lock(encoderMutex_);
  encoder_.reset();
}

void CCamera::createEncoder() {
  std::lock_guard lock(encoderMutex_);
  if (gatewayMode_) {
    bitmap24_ = CMemoryBitmap::createMemoryBitmap(captureSize_, static_cast<int>(kRgbBytes * kBitsPerByte));
    return;
  }
  if (!initialized_ || !started_ || !parametersSet_ || targetStreamId_.empty()) return;
  settings_.frameSize = runningSize_;
  settings_.frameRate = selectedMode_.frameRate;
  auto encoder = NsQuenth::IVideoEncoder::getVideoCompressor(codec_);
  if (!encoder || !encoder->init(&settings_, this)) return;
  const auto depth = NsQuenth::IVideoEncoder::bitDepthForCompressor.find(codec_);
  bitmap24_ = CMemoryBitmap::createMemoryBitmap(runningSize_, depth != NsQuenth::IVideoEncoder::bitDepthForCompressor.end()
                                                                   ? depth->second
                                                                   : static_cast<int>(kRgbBytes * kBitsPerByte));
  encoder_ = std::move(encoder);
}

bool CCamera::setCompressorParameters(TVideoCodec codec, int bandwidth, int keyFrameInterval, int quality) {
  {
    std::lock_guard lock(encoderMutex_);
    if (parametersSet_ && codec == codec_ && bandwidth == settings_.bandwidth &&
        keyFrameInterval == settings_.keyFrameInterval && quality == settings_.quality) {
      return false;
    }
    if (!gatewayMode_) encoder_.reset();
    codec_ = codec;
    parametersSet_ = true;
    settings_.bandwidth = bandwidth;
    settings_.keyFrameInterval = keyFrameInterval;
    settings_.quality = quality;
    const auto depth = NsQuenth::IVideoEncoder::bitDepthForCompressor.find(codec);
    if (depth != NsQuenth::IVideoEncoder::bitDepthForCompressor.end()) settings_.bytesPerPixel = depth->second / kBitsPerByte;
  }
  createEncoder();
  return false;
}

bool CCamera::setTargetStreamId(const std::string& id) {
  {
    std::lock_guard lock(encoderMutex_);
    if (id == targetStreamId_) return true;
    if (!gatewayMode_) encoder_.reset();
    targetStreamId_ = id;
  }
  createEncoder();
  return true;
}

std::string CCamera::getTargetStreamId() const {
  std::lock_guard lock(encoderMutex_);
  return targetStreamId_;
}

bool CCamera::handleCompressedData(bool, const CBuffer<std::byte>& data, std::chrono::milliseconds timestamp) {
  if (handler_.load() == nullptr) return false;
  // Called by the encoder inside compressFrame, under the encoder lock: the payload waits there
  // until the lock is released.
  std::lock_guard lock(encoderMutex_);
  pending_.clear();
  pending_.append(data.data(), data.unread());
  pendingTimestamp_ = timestamp;
  return true;
}

void CCamera::fill24BitBitmap(bool blueFirst) {
  const int width = static_cast<int>(runningSize_.cx);
  const int height = static_cast<int>(runningSize_.cy);
  bitmap24_->resizeBitmap(width, height, static_cast<int>(kRgbBytes * kBitsPerByte));
  const std::byte* source = frameBitmap_->rawBuffer().first;
  std::byte* target = bitmap24_->rawBuffer().first;
  for (int y = 0; y < height; ++y) {
    const std::byte* in = source + static_cast<size_t>(y) * frameBitmap_->stride();
    std::byte* out = target + static_cast<size_t>(y) * bitmap24_->stride();
    // The gateway reads blue-green-red pixels, the encoder's source red-green-blue ones.
    for (int x = 0; x < width; ++x, in += kBgraBytes, out += kRgbBytes) {
      out[0] = in[blueFirst ? 0 : 2];
      out[1] = in[1];
      out[2] = in[blueFirst ? 2 : 0];
    }
  }
}

void CCamera::handleNewFrame(const std::byte* bgra, size_t stride) {
  ICameraOutHandler* handler = handler_.load();
  if (paused_ || handler == nullptr || !frameBitmap_) return;
  const size_t rows = static_cast<size_t>(runningSize_.cy);
  std::byte* frame = frameBitmap_->rawBuffer().first;
  for (size_t y = 0; y < rows; ++y) std::memcpy(frame + y * frameBitmap_->stride(), bgra + y * stride, rowLength_);
  if (flipHorizontal_) frameBitmap_->invertBitmapAlongYAxis();
  bool have24 = false;
  {
    std::lock_guard lock(encoderMutex_);
    if ((encoder_ || gatewayMode_) && bitmap24_) {
      fill24BitBitmap(gatewayMode_);
      have24 = true;
    }
  }
  pageBuffer_->setSize(rowLength_ * rows);
  std::memcpy(pageBuffer_->data(), frame, rowLength_ * rows);
  handler->handleRawBitmap(static_cast<int>(cameraId_), runningSize_, pageBuffer_);

  if (gatewayMode_) {
    CSize size;
    {
      // The page's calls may remake the 24-bit bitmap: the gateway gets a copy of this frame's.
      std::lock_guard lock(encoderMutex_);
      if (!have24 || !bitmap24_) return;
      if (!gatewayFrame_) gatewayFrame_ = std::make_unique<CMemoryBitmap>(0, 0, 0);
      gatewayFrame_->copyBitmap(bitmap24_.get());
      size = bitmap24_->size();
    }
    handler->handleRawFrame(size, gatewayFrame_->rawBuffer());
    return;
  }
  std::string streamId;
  {
    std::lock_guard lock(encoderMutex_);
    if (!encoder_ || !have24) return;
    pendingTimestamp_.reset();
    // Two frames encoded within one millisecond would share a timestamp, which players and
    // recorders read as time running backwards: each frame is at least a millisecond later.
    auto timestamp = std::chrono::milliseconds(GetProcessTime());
    if (lastFrameTimestamp_ && timestamp <= *lastFrameTimestamp_) timestamp = *lastFrameTimestamp_ + std::chrono::milliseconds(1);
    lastFrameTimestamp_ = timestamp;
    encoder_->compressFrame(bitmap24_->rawBuffer(), bitmap24_->size(), bitmap24_->bitsPerPixel(), timestamp);
    if (!pendingTimestamp_) return;
    streamId = targetStreamId_;
  }
  // Only this thread fills the pending payload, and only under the lock above.
  handler->sendDataToNetStream(streamId, pending_, *pendingTimestamp_);
}
