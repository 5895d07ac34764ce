#include "media_screen/MacScreenCamera.h"

#include "media_screen/FrameConverter.h"
#include "media_screen/ShareDescriptionFile.h"

#include "app_base/Logger.h"
#include "app_base/PlatformConfig.h"
#include "app_base/ProcessClock.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

constexpr const char* kThreadName = "ScreenCapture";
constexpr int kMaxBitmapSide = 16384;
// Localized names of the first display (an entry of the share dialog's list).
constexpr const char* kFullScreenName = "Full Screen";
constexpr const char* kMainDisplayName = "Main Display";
constexpr uint8_t kHatchBackground[4] = {255, 255, 255, 255};
constexpr uint8_t kHatchLine[4] = {0, 0, 255, 255};
constexpr int kHatchCell = 8;

void logInfo(const std::string& text) { CLogger::logString(kLogInfo, text); }

size_t rowBytes24(long width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

}  // namespace

CScreenCamera::CScreenCamera(IScreenCameraApp* app, bool bitmapOnly, bool gatewayMode)
    : desktop_(desktop::IDesktop::system()),
      app_(app),
      bitmapOnly_(bitmapOnly),
      gatewayMode_(gatewayMode),
      captureRect_{0, 0, 0, 0},
      displayBounds_{0, 0, 0, 0},
      bitsRect_{0, 0, 0, 0},
      state_(app ? kReady : kIdle) {}

CScreenCamera::~CScreenCamera() {
  if (capturing()) stop();
  if (captureThread_.joinable()) captureThread_.join();
  stopRemoteControl();
  freeCaptureResources();
}

bool CScreenCamera::capturing() const {
  const TState s = state_.load();
  return s == kRunning || s == kPausing || s == kPaused;
}

void CScreenCamera::setState(TState state) {
  {
    std::lock_guard lock(stateMutex_);
    if (state_.load() == state) return;
    state_.store(state);
  }
  stateChanged_.notify_all();
}

CSize CScreenCamera::captureDimension() const {
  std::lock_guard lock(geometryMutex_);
  return {captureRect_.width(), captureRect_.height()};
}

void CScreenCamera::SetScreenShareSource(const DesktopWindowInfo* source) {
  std::lock_guard lock(geometryMutex_);
  shareSource_ = source ? *source : DesktopWindowInfo{};
}

DesktopWindowInfo CScreenCamera::shareSource() const {
  std::lock_guard lock(geometryMutex_);
  return shareSource_;
}

desktop::DisplayId CScreenCamera::shareSourceDisplay() const {
  std::lock_guard lock(geometryMutex_);
  return shareSource_.displayId;
}

void CScreenCamera::GetSourceImageSize(long* width, long* height, bool) {
  const SRECT r = shareSource().GetRect(true);
  std::lock_guard lock(geometryMutex_);
  captureRect_ = r.empty() ? SRECT{0, 0, 0, 0} : r;
  if (width) *width = captureRect_.width();
  if (height) *height = captureRect_.height();
}

void CScreenCamera::SyncSourceImageSize() {
  // The capture thread owns the bitmap while it captures.
  if (capturing()) return;
  const SRECT r = shareSource().GetRect(true);
  {
    std::lock_guard lock(geometryMutex_);
    captureRect_ = r;
    displayBounds_ = SRECT::FromRect(desktop_->displayBounds(shareSource_.displayId).value_or(desktop::Rect{}));
  }
  if (!CreateBits(static_cast<int>(r.width()), static_cast<int>(r.height()))) setState(kStopping);
}

void CScreenCamera::setUseCefSS(bool want) {
  const bool use = want && CPlatformConfig::getValuesFromCfg(L"ScreenShare", L"useCEFSS") == L"true";
  useCefSS_.store(use);
  logInfo(fmt::format("Use CEF Screen Share is {}", use));
}

bool CScreenCamera::setControllerInfo(bool controller, std::wstring name) {
  std::lock_guard lock(pointerMutex_);
  controller_ = controller;
  controllerName_ = std::move(name);
  return true;
}

// ---- life cycle ----

bool CScreenCamera::start(int fps) {
  // A capture that still runs is refused, never joined: its thread would not end.
  if (!capturing() && captureThread_.joinable()) captureThread_.join();
  if (IScreenCameraConsumer* consumer = consumer_.load()) consumer->resumeCallbacks(0);
  const TState s = state_.load();
  if (s == kIdle || capturing()) return false;
  // The caller passes 2 to 8; anything below 1 would divide by zero.
  const int rate = std::max(1, fps);
  frameRate_.store(rate);
  frameInterval_.store(std::chrono::milliseconds(1000 / rate));
  if (audioCapture_) audioCapture_->start();
  // Running from here, so that a stop right after the start ends this capture.
  setState(kRunning);
  try {
    captureThread_ = std::thread([this] { captureThreadBody(); });
  } catch (const std::system_error& e) {
    // No capture runs: the engine may be started again.
    setState(kStopped);
    throw std::system_error(e.code(), "thread constructor failed");
  }
  return true;
}

bool CScreenCamera::stop() {
  logInfo("Stop Screen Camera Called");
  if (!capturing()) return false;
  if (IScreenCameraConsumer* consumer = consumer_.load()) consumer->cancelPendingCallbacks(0);
  if (audioCapture_) audioCapture_->stop();
  setState(kStopping);
  {
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return state_.load() == kStopped; });
  }
  stopRemoteControl();
  if (captureThread_.joinable()) captureThread_.join();
  freeCaptureResources();
  RemoveShareDescription();
  return true;
}

bool CScreenCamera::pause(bool pause) {
  if (pause && state_.load() != kPaused) {
    logInfo("Pause Screen Camera Called");
    if (!capturing()) return false;
    {
      std::lock_guard lock(stateMutex_);
      if (state_.load() == kRunning) state_.store(kPausing);
    }
    stateChanged_.notify_all();
    if (IScreenCameraConsumer* consumer = consumer_.load()) consumer->cancelPendingCallbacks(0);
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, [this] {
      const TState s = state_.load();
      return s == kPaused || s == kStopping || s == kStopped;
    });
    return state_.load() == kPaused;
  }
  if (!pause && state_.load() == kPaused) {
    logInfo("Unpause Screen Camera Called");
    setState(kRunning);
    if (IScreenCameraConsumer* consumer = consumer_.load()) consumer->resumeCallbacks(0);
    return true;
  }
  return false;
}

void CScreenCamera::freeCaptureResources() {
  bitsStorage_.reset();
  bits_ = nullptr;
  bitsWidth_ = bitsHeight_ = 0;
  rowLength_ = 0;
  frame24_.reset();
  frame24Size_ = 0;
  ScreenDataBlockList::Release(tiles_);
  tiles_ = nullptr;
  std::lock_guard lock(windowListMutex_);
  currentWindowList_.clear();
  onScreenWindows_.clear();
  menuList_.clear();
  sharedWindowList_.clear();
}

void CScreenCamera::captureThreadBody() {
  pthread_setname_np(pthread_self(), kThreadName);
  try {
    const NsQuenth::CaptureType type = captureType_.load();
    if (!useCefSS_.load() && (type == NsQuenth::kWindows || type == NsQuenth::kApplications)) {
      CreateCurrentWindowList(true, false);
      ShowAndBringSharedWindowsToFront();
    }
    const DesktopWindowInfo source = shareSource();
    SRECT rect = source.GetRect(true);
    if (rect.empty()) rect = {0, 0, 0, 0};
    {
      std::lock_guard lock(geometryMutex_);
      captureRect_ = rect;
      displayBounds_ = SRECT::FromRect(desktop_->displayBounds(source.displayId).value_or(desktop::Rect{}));
    }
    deleteEncoder_.store(false);
    const long width = rect.width(), height = rect.height();
    if (!bitmapOnly_ && !gatewayMode_.load()) {
      SetupBlocks(width, height, static_cast<long>(rowBytes24(width) - static_cast<size_t>(width) * 3), tiles_);
    }
    if (CreateBits(static_cast<int>(width), static_cast<int>(height))) {
      bitsRect_ = rect;
      const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * kBitmapBytesPerPixel;
      loopbackBuffer_ = std::make_shared<CBuffer<std::byte>>(bytes);
      compressedBuffer_ = std::make_shared<CBuffer<std::byte>>(bytes);
      prepareEncoderForCapture({width, height});
      logInfo(fmt::format("Starting ScreenCapture, Type:{}, SS Rect:({}, {}) ({}, {}), fps:{}", static_cast<int>(type),
                          rect.xmin, rect.ymin, rect.xmax, rect.ymax, frameRate_.load()));
      captureLoop();
      logInfo("Exiting ScreenCapture");
    }
  } catch (const std::exception& e) {
    CLogger::logString(kLogError, fmt::format("ScreenCapture failed: {}", e.what()));
  }
  {
    std::lock_guard lock(encoderMutex_);
    encoder_.reset();
  }
  setState(kStopped);
}

bool CScreenCamera::waitWhilePaused() {
  {
    std::lock_guard lock(stateMutex_);
    if (state_.load() == kPausing) state_.store(kPaused);
  }
  stateChanged_.notify_all();
  std::unique_lock lock(stateMutex_);
  stateChanged_.wait(lock, [this] {
    const TState s = state_.load();
    return s == kRunning || s == kStopping;
  });
  return state_.load() != kStopping;
}

std::chrono::milliseconds CScreenCamera::SleepAfterFrame(bool bitmapOnly, std::chrono::milliseconds interval,
                                                         std::chrono::milliseconds elapsed, bool lastKeyFrame,
                                                         size_t lastSize) {
  using std::chrono::milliseconds;
  if (bitmapOnly) return elapsed < interval ? std::max(interval - elapsed, kMinBitmapOnlySleep) : kMinBitmapOnlySleep;
  if (lastKeyFrame || lastSize > kLargeFrameBytes) return kSleepAfterLargeFrame;
  return interval > kCaptureAllowance ? interval - kCaptureAllowance : milliseconds(0);
}

std::chrono::milliseconds CScreenCamera::sleepAfterFrame(std::chrono::steady_clock::time_point t0) const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  std::lock_guard lock(encoderMutex_);
  return SleepAfterFrame(bitmapOnly_, frameInterval_.load(), elapsed, lastSentKeyFrame_, lastSentSize_);
}

void CScreenCamera::captureLoop() {
  while (state_.load() != kStopping) {
    const auto t0 = std::chrono::steady_clock::now();
    if (state_.load() == kPausing && !waitWhilePaused()) break;
    if (consumer_.load() && !useCefSS_.load()) PullFrame();
    const auto rest = sleepAfterFrame(t0);
    if (rest.count() > 0) {
      // A stop or a pause does not wait for the rest of the interval.
      std::unique_lock lock(stateMutex_);
      stateChanged_.wait_for(lock, rest, [this] {
        const TState s = state_.load();
        return s == kStopping || s == kPausing;
      });
    }
  }
}

// ---- frames ----

bool CScreenCamera::CreateBits(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
  rowLength_ = static_cast<size_t>(width) * kBitmapBytesPerPixel;
  const size_t bytes = rowLength_ * static_cast<size_t>(height);
  bitsStorage_.reset(new uint8_t[bytes + kBitmapAlignment]());
  const auto address = reinterpret_cast<uintptr_t>(bitsStorage_.get());
  bits_ = bitsStorage_.get() + (kBitmapAlignment - address % kBitmapAlignment) % kBitmapAlignment;
  bitsWidth_ = width;
  bitsHeight_ = height;
  if (!bitmapOnly_ && !gatewayMode_.load()) {
    frame24Size_ = static_cast<size_t>(height) * rowBytes24(width);
    frame24_.reset(new uint8_t[frame24Size_]());
  }
  return true;
}

bool CScreenCamera::SetupBlocks(long width, long height, long rowPadding, ScreenDataBlockList*& list) {
  ScreenDataBlockList::Release(list);
  list = new ScreenDataBlockList;
  const long tileWidth = width >= kWideTileMinWidth ? kWideTileWidth : kNarrowTileWidth;
  const long columns = width / tileWidth + (width % tileWidth ? 1 : 0);
  const long rows = height / kTileHeight + (height % kTileHeight ? 1 : 0);
  if (!list->Setup(columns, rows, tileWidth, kTileHeight)) return false;
  const int64_t stride = static_cast<int64_t>(width) * ScreenDataBlock::kBytesPerPixel + rowPadding;
  for (long r = 0; r < rows; ++r) {
    for (long c = 0; c < columns; ++c) {
      const long h = (r == rows - 1 && height % kTileHeight) ? height % kTileHeight : kTileHeight;
      const long w = (c == columns - 1 && width % tileWidth) ? width % tileWidth : tileWidth;
      auto* tile = new ScreenDataBlock;
      tile->Initialize(r * kTileHeight * stride + c * tileWidth * ScreenDataBlock::kBytesPerPixel, w, h, stride);
      list->SetBlock(r, c, tile);
    }
  }
  return true;
}

bool CScreenCamera::frameStillFits() const {
  // A display resized or moved since the start: the frame in flight is dropped, never read or
  // written beyond the bitmap.
  const SRECT now = shareSource().GetRect(true);
  return !now.empty() && now == bitsRect_ && bits_;
}

void CScreenCamera::PullFrame() {
  if (!frameStillFits()) return;
  const SRECT region = bitsRect_;
  if (captureType_.load() == NsQuenth::kScreen) {
    paintScreenShare(region);
  } else {
    paintWindowShare(region);
  }
  if (state_.load() == kStopping) return;
  // The display may have changed while the frame was painted.
  if (!frameStillFits()) return;
  const CSize size{region.width(), region.height()};
  const NsQuenth::CursorState cursor = GetCursorState();
  IScreenCameraConsumer* consumer = consumer_.load();
  const size_t frameBytes = rowLength_ * static_cast<size_t>(bitsHeight_);
  if (consumer && (getWantLoopbackImage() || (bitmapOnly_ && !gatewayMode_.load()))) {
    loopbackBuffer_->assign(reinterpret_cast<const std::byte*>(bits_), frameBytes);
    consumer->handleRawBitmap(0, size, loopbackBuffer_, cursor);
  }
  if (!bitmapOnly_) {
    std::lock_guard lock(encoderMutex_);
    if (deleteEncoder_.load()) {
      encoder_.reset();
      deleteEncoder_.store(false);
    }
  }
  if (!bitmapOnly_ && !gatewayMode_.load()) compressFrame(size);
  if (gatewayMode_.load() && consumer) consumer->handleRawFrame(size, {reinterpret_cast<std::byte*>(bits_), frameBytes});
  sendCursorMessage(cursor);
}

void CScreenCamera::compressFrame(CSize size) {
  {
    std::lock_guard lock(encoderMutex_);
    if (!encoder_ || !frame24_ || !tiles_) return;
    if (tiles_->rows > 0 && tiles_->columns > 0 &&
        !ConvertRgbaTo24(bits_, rowLength_, bitsWidth_, bitsHeight_, *tiles_, frame24_.get(), frame24Size_)) {
      return;
    }
    pending_.reset();
    // The encoder answers through handleCompressedData, which keeps the payload for below.
    encoder_->compressFrame({reinterpret_cast<std::byte*>(frame24_.get()), frame24Size_}, size, 24,
                            std::chrono::milliseconds(GetProcessTime()));
  }
  if (!pending_) return;
  const TPendingPayload payload = *pending_;
  pending_.reset();
  if (!payload.streamId.empty()) {
    if (app_) app_->sendVideoDataToStream(payload.streamId, pendingData_, payload.timestamp);
    return;
  }
  if (IScreenCameraConsumer* consumer = consumer_.load()) {
    compressedBuffer_->assign(pendingData_.data(), pendingData_.unread());
    consumer->handleCompressedData(0, payload.keyFrame, compressedBuffer_);
  }
}

bool CScreenCamera::handleCompressedData(bool keyFrame, const CBuffer<std::byte>& data, std::chrono::milliseconds timestamp) {
  std::lock_guard lock(encoderMutex_);
  const size_t payload = data.unread();
  if (!targetStreamId_.empty()) {
    lastSentSize_ = payload;
    lastSentKeyFrame_ = keyFrame;
  } else if (!compressedBuffer_ || payload > compressedBuffer_->allocated) {
    return false;
  }
  pendingData_.assign(data.data(), payload);
  pending_ = TPendingPayload{keyFrame, timestamp, targetStreamId_};
  return true;
}

void CScreenCamera::sendCursorMessage(const NsQuenth::CursorState& cursor) {
  const std::string streamId = getTargetStreamId();
  std::string name;
  {
    std::lock_guard lock(pointerMutex_);
    if (cursorMsgName_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    const bool due = !lastCursorMsg_ || now - *lastCursorMsg_ > cursorMsgInterval_ || cursor != lastCursorSent_;
    if (!due) return;
    lastCursorMsg_ = now;
    lastCursorSent_ = cursor;
    name = cursorMsgName_;
  }
  if (!app_) return;
  Json::Value params(Json::arrayValue);
  params.append(cursor.x);
  params.append(cursor.y);
  params.append(cursor.cursorType);
  params.append(cursor.leftButtonDown);
  params.append(cursor.interactable);
  app_->sendCommandToStream(streamId, name, std::move(params));
}

bool CScreenCamera::getWantLoopbackImage() const {
  if (!app_ || !app_->hasWindowHandler() || !app_->hasPalettePanel() || !app_->inPaletteMode()) return true;
  if (!app_->paletteVisible()) return false;
  const int icon = app_->activePaletteIcon();
  return icon == IScreenCameraApp::kIconBack || icon == IScreenCameraApp::kIconScreenShare ||
         icon == IScreenCameraApp::kIconAnnotate;
}

// ---- encoder ----

bool CScreenCamera::wantsCompressor() const {
  IScreenCameraConsumer* consumer = consumer_.load();
  return consumer && consumer->needCompressor(0);
}

void CScreenCamera::createEncoderLocked(CSize size, bool consumerWants) {
  if (!parametersSet_ || bitmapOnly_ || (!consumerWants && targetStreamId_.empty())) return;
  // No frame has that size before the capture rectangle is known.
  if (size.cx <= 0 || size.cy <= 0) return;
  const auto depth = NsQuenth::IVideoEncoder::bitDepthForCompressor.find(codec_);
  if (depth == NsQuenth::IVideoEncoder::bitDepthForCompressor.end()) return;
  auto encoder = NsQuenth::IVideoEncoder::getVideoCompressor(codec_);
  if (!encoder) return;
  settings_.frameSize = size;
  settings_.frameRate = frameRate_.load();
  settings_.bytesPerPixel = depth->second / 8;
  if (encoder->init(&settings_, this)) encoder_ = std::move(encoder);
}

void CScreenCamera::prepareEncoderForCapture(CSize size) {
  const bool wants = wantsCompressor();
  std::lock_guard lock(encoderMutex_);
  // An encoder made before the size was known, or for another size, is made again for this one.
  if (!encoder_ || settings_.frameSize != size) {
    encoder_.reset();
    createEncoderLocked(size, wants);
  }
}

bool CScreenCamera::setCompressorParameters(TVideoCodec codec, int bandwidth, int keyFrameInterval, int quality) {
  if (bitmapOnly_) return true;
  const bool wants = wantsCompressor();
  std::lock_guard lock(encoderMutex_);
  if (capturing() && encoder_) return false;
  codec_ = codec;
  settings_.bandwidth = bandwidth;
  settings_.keyFrameInterval = keyFrameInterval;
  settings_.quality = quality;
  parametersSet_ = true;
  logInfo(fmt::format("ScreenShare Encoder Params: Bw:{}, KFI:{}, Quality:{}", bandwidth, keyFrameInterval, quality));
  if (capturing()) createEncoderLocked(captureDimension(), wants);
  return true;
}

bool CScreenCamera::needCompressorChanged() {
  if (bitmapOnly_) return true;
  const bool wants = wantsCompressor();
  std::lock_guard lock(encoderMutex_);
  if (parametersSet_ && wants) {
    createEncoderLocked(captureDimension(), wants);
  } else {
    deleteEncoder_.store(true);
  }
  return true;
}

bool CScreenCamera::setTargetStreamId(const std::string& id) {
  const bool wants = wantsCompressor();
  std::lock_guard lock(encoderMutex_);
  if (!id.empty() && id == targetStreamId_) return true;
  encoder_.reset();
  targetStreamId_ = id;
  if (!id.empty() && !bitmapOnly_) createEncoderLocked(captureDimension(), wants);
  return true;
}

std::string CScreenCamera::getTargetStreamId() const {
  std::lock_guard lock(encoderMutex_);
  return targetStreamId_;
}

// ---- pointer ----

bool CScreenCamera::setCursorMsgProps(const std::string& name, std::chrono::milliseconds interval) {
  std::lock_guard lock(pointerMutex_);
  cursorMsgName_ = name;
  cursorMsgInterval_ = interval;
  lastCursorMsg_.reset();
  return true;
}

std::pair<std::string, std::chrono::milliseconds> CScreenCamera::getCursorMsgProps() const {
  std::lock_guard lock(pointerMutex_);
  return {cursorMsgName_, cursorMsgInterval_};
}

bool CScreenCamera::setOutputResolution(CSize size) {
  if (!capturing()) return false;
  std::lock_guard lock(geometryMutex_);
  outputResolution_ = size;
  return true;
}

desktop::Point CScreenCamera::lastMousePosition() const {
  std::lock_guard lock(pointerMutex_);
  return lastMouse_;
}

void CScreenCamera::setLastMousePosition(const desktop::Point& position) {
  std::lock_guard lock(pointerMutex_);
  lastMouse_ = position;
}

NsQuenth::CursorState CScreenCamera::GetCursorState() {
  const desktop::Point now = desktop_->mousePosition();
  desktop::Point mouse;
  {
    std::lock_guard lock(pointerMutex_);
    if (now != lastMouse_) lastMouse_ = {std::trunc(now.x), std::trunc(now.y)};
    mouse = lastMouse_;
  }
  const NsQuenth::CaptureType type = captureType_.load();
  const bool windowShare = type == NsQuenth::kWindows || type == NsQuenth::kApplications;
  const bool outside = capturing() && windowShare &&
                       !pointInSharedWindow(static_cast<int64_t>(mouse.x), static_cast<int64_t>(mouse.y));
  SRECT capture;
  {
    std::lock_guard lock(geometryMutex_);
    capture = captureRect_;
  }
  NsQuenth::CursorState state;
  std::lock_guard lock(pointerMutex_);
  if (!outside) {
    lastInsideX_ = static_cast<int16_t>(static_cast<int64_t>(mouse.x) - capture.xmin);
    lastInsideY_ = static_cast<int16_t>(static_cast<int64_t>(mouse.y) - capture.ymin);
  }
  state.x = lastInsideX_;
  state.y = lastInsideY_;
  return state;
}

void CScreenCamera::drawCursor() {
  auto cursor = desktop_->currentCursor();
  if (!cursor || cursor->image.width <= 0 || cursor->image.height <= 0) return;
  const desktop::Point mouse = desktop_->mousePosition();
  const SRECT source = shareSource().GetRect(true);
  if (!source.contains(static_cast<int64_t>(mouse.x), static_cast<int64_t>(mouse.y))) return;
  const int pw = cursor->image.width, ph = cursor->image.height;
  // The point a quarter of the image in from its top left sits on the pointer.
  const int64_t left = static_cast<int64_t>(std::abs(mouse.x - source.xmin)) - pw / 4 + (source.xmin - bitsRect_.xmin);
  const int64_t top = static_cast<int64_t>(std::abs(mouse.y - source.ymin)) - ph / 4 + (source.ymin - bitsRect_.ymin);
  for (int y = 0; y < ph; ++y) {
    const int64_t by = top + y;
    if (by < 0 || by >= bitsHeight_) continue;
    const uint8_t* src = cursor->image.row(y);
    for (int x = 0; x < pw; ++x) {
      const int64_t bx = left + x;
      if (bx < 0 || bx >= bitsWidth_) continue;
      uint8_t* dst = bits_ + static_cast<size_t>(by) * rowLength_ + static_cast<size_t>(bx) * kBitmapBytesPerPixel;
      const unsigned alpha = src[x * 4 + 3];
      // Premultiplied source over the frame.
      for (int k = 0; k < 3; ++k) dst[k] = static_cast<uint8_t>(src[x * 4 + k] + dst[k] * (255 - alpha) / 255);
      dst[3] = 255;
    }
  }
}

// ---- painting ----

int CScreenCamera::GetSharedMonitor() const {
  const DesktopWindowInfo source = shareSource();
  if (source.isDisplay) {
    if (source.name == kFullScreenName || source.name == kMainDisplayName || source.name.empty()) return 1;
    const char last = source.name.back();
    return last >= '0' && last <= '9' ? last - '0' : 1;
  }
  const auto displays = desktop_->activeDisplays();
  for (size_t i = 0; i < displays.size(); ++i) {
    if (displays[i].id == source.displayId) return static_cast<int>(i + 1);
  }
  return 1;
}

bool CScreenCamera::toBitmap(const SRECT& r, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const {
  if (r.empty() || !bits_) return false;
  x0 = std::max<int64_t>(0, static_cast<int64_t>(r.xmin) - bitsRect_.xmin);
  y0 = std::max<int64_t>(0, static_cast<int64_t>(r.ymin) - bitsRect_.ymin);
  x1 = std::min<int64_t>(bitsWidth_, static_cast<int64_t>(r.xmax) - bitsRect_.xmin);
  y1 = std::min<int64_t>(bitsHeight_, static_cast<int64_t>(r.ymax) - bitsRect_.ymin);
  return x0 < x1 && y0 < y1;
}

void CScreenCamera::drawImage(const desktop::RgbaImage& image, const SRECT& at) {
  int64_t x0, y0, x1, y1;
  if (!toBitmap(at, x0, y0, x1, y1)) return;
  // Image pixel (0, 0) lands on the rectangle's top left; only what both hold is copied.
  const int64_t ix = at.xmin - bitsRect_.xmin, iy = at.ymin - bitsRect_.ymin;
  x1 = std::min<int64_t>(x1, ix + image.width);
  y1 = std::min<int64_t>(y1, iy + image.height);
  if (x0 >= x1 || image.stride < static_cast<size_t>(image.width) * 4 ||
      image.pixels.size() < image.stride * static_cast<size_t>(image.height)) {
    return;
  }
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* src = image.row(static_cast<int>(y - iy)) + static_cast<size_t>(x0 - ix) * 4;
    std::memcpy(bits_ + static_cast<size_t>(y) * rowLength_ + static_cast<size_t>(x0) * 4, src,
                static_cast<size_t>(x1 - x0) * 4);
  }
}

void CScreenCamera::PaintRegionWithCG(const SRECT& region) {
  if (region.empty() || region.width() <= 0 || region.height() <= 0) return;
  SRECT display;
  desktop::DisplayId id;
  {
    std::lock_guard lock(geometryMutex_);
    display = displayBounds_;
    id = shareSource_.displayId;
  }
  const desktop::Rect area{region.xmin - display.xmin, region.ymin - display.ymin, region.width(), region.height()};
  auto image = desktop_->createDisplayImage(id, area);
  if (image) drawImage(*image, region);
}

void CScreenCamera::PaintRegionByWindow(const SRECT& region, const std::vector<desktop::WindowNumber>& windows) {
  if (region.empty() || region.width() <= 0 || region.height() <= 0) return;
  const NsQuenth::CaptureType type = captureType_.load();
  std::optional<desktop::Rect> bounds;
  if (!((type == NsQuenth::kWindows || type == NsQuenth::kApplications) && GetSharedMonitor() != 1)) {
    bounds = desktop::Rect{region.xmin, region.ymin, region.width(), region.height()};
  }
  auto image = desktop_->createWindowListImage(bounds, windows);
  if (image) drawImage(*image, region);
}

void CScreenCamera::PaintRegion(const SRECT& region) {
  if (!RectsOverlap(region, bitsRect_)) return;
  const SRECT clipped = RectIntersect(region, bitsRect_);
  if (bits_) PaintRegionWithCG(clipped);
}

void CScreenCamera::FillRegion(const SRECT& region, const uint8_t rgba[4]) {
  int64_t x0, y0, x1, y1;
  if (!toBitmap(region, x0, y0, x1, y1)) return;
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* row = bits_ + static_cast<size_t>(y) * rowLength_;
    for (int64_t x = x0; x < x1; ++x) std::memcpy(row + x * 4, rgba, 4);
  }
}

void CScreenCamera::ShadeOutRegion(const SRECT& region, bool, bool) {
  int64_t x0, y0, x1, y1;
  if (!toBitmap(region, x0, y0, x1, y1)) return;
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* row = bits_ + static_cast<size_t>(y) * rowLength_;
    // The pattern's cells start at the bitmap's bottom left, as the drawing context's do.
    const int64_t cy = (bitsHeight_ - 1 - y) % kHatchCell;
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t cx = x % kHatchCell;
      std::memcpy(row + x * 4, cx == cy || cx == kHatchCell - 1 - cy ? kHatchLine : kHatchBackground, 4);
    }
  }
}

void CScreenCamera::paintScreenShare(const SRECT& region) {
  if (app_ && app_->paletteVisible() && GetSharedMonitor() == 1) {
    std::vector<desktop::WindowNumber> windows;
    for (const auto& w : desktop_->onScreenWindows()) {
      if (w.ownerName != kOwnApplicationName) windows.push_back(w.number);
    }
    static constexpr uint8_t kClear[4] = {0, 0, 0, 0};
    // What no window covers stays clear rather than keeping the last frame.
    FillRegion(region, kClear);
    PaintRegionByWindow(region, windows);
    if (displayCursor_.load()) drawCursor();
    return;
  }
  if (!bits_) return;
  PaintRegionWithCG(region);
  if (displayCursor_.load()) drawCursor();
  if (app_ && app_->paletteVisible() && GetSharedMonitor() != 1) blankPalette();
}

void CScreenCamera::blankPalette() {
  // Drawn here, on the capture thread, so that nothing else writes into the bitmap.
  auto palette = app_->fullPaletteRect();
  if (!palette) return;
  const SRECT covered = RectIntersect(*palette, bitsRect_);
  if (!covered.empty()) ShadeOutRegion(covered, false, false);
}

// ---- remote control ----

void CScreenCamera::stopRemoteControl() {
  IScreenRemoteControl* remote = nullptr;
  {
    std::lock_guard lock(remoteControlMutex_);
    if (remoteControlStopped_) return;
    remoteControlStopped_ = true;
    remote = remoteControl_.get();
  }
  if (remote) remote->stop();
}

IScreenRemoteControl* CScreenCamera::remoteControl() {
  std::lock_guard lock(remoteControlMutex_);
  if (!remoteControl_ && !remoteControlTried_) {
    remoteControlTried_ = true;
    remoteControl_ = IScreenRemoteControl::create(*this);
  }
  return remoteControl_.get();
}

namespace {
bool mouse(IScreenRemoteControl* remote, double x, double y, IScreenRemoteControl::TAction action) {
  if (remote) remote->mouseEvent(x, y, action);
  return true;
}
bool key(IScreenRemoteControl* remote, int keyCode, IScreenRemoteControl::TAction action) {
  if (remote) remote->keyEvent(keyCode, action);
  return true;
}
}  // namespace

bool CScreenCamera::onMouseMove(double x, double y) { return mouse(remoteControl(), x, y, IScreenRemoteControl::kMove); }
bool CScreenCamera::onMouseDown(double x, double y) { return mouse(remoteControl(), x, y, IScreenRemoteControl::kLeftDown); }
bool CScreenCamera::onMouseUp(double x, double y) { return mouse(remoteControl(), x, y, IScreenRemoteControl::kLeftUp); }
bool CScreenCamera::onRightMouseDown(double x, double y) {
  return mouse(remoteControl(), x, y, IScreenRemoteControl::kRightDown);
}
bool CScreenCamera::onRightMouseUp(double x, double y) {
  return mouse(remoteControl(), x, y, IScreenRemoteControl::kRightUp);
}
bool CScreenCamera::onCenterMouseDown(double x, double y) {
  return mouse(remoteControl(), x, y, IScreenRemoteControl::kCentreDown);
}
bool CScreenCamera::onCenterMouseUp(double x, double y) {
  return mouse(remoteControl(), x, y, IScreenRemoteControl::kCentreUp);
}
bool CScreenCamera::onKeyDown(int keyCode) { return key(remoteControl(), keyCode, IScreenRemoteControl::kKeyDown); }
bool CScreenCamera::onKeyUp(int keyCode) { return key(remoteControl(), keyCode, IScreenRemoteControl::kKeyUp); }

void CScreenCamera::enableAudioSharing() {
  if (!audioCapture_) audioCapture_ = IScreenAudioCapture::create(*this);
}

bool CScreenCamera::DoingWindowResize() { return desktop_->leftButtonDown(); }
