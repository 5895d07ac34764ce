#include "ScriptedScreenShare.h"

#include "app_base/StringUtils.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace {
constexpr size_t kRgbaBytes = 4;
constexpr size_t kAudioBytes = 960;
}  // namespace

CScriptedScreenCamera::~CScriptedScreenCamera() { stop(); }

bool CScriptedScreenCamera::record(const std::string& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
  return true;
}

bool CScriptedScreenCamera::record(const std::string& call, double x, double y) {
  return record(fmt::format("{} {} {}", call, x, y));
}

bool CScriptedScreenCamera::setCompressorParameters(TVideoCodec codec, int bandwidth, int keyFrameInterval, int quality) {
  return record(fmt::format("setCompressorParameters {} {} {} {}", static_cast<int>(codec), bandwidth, keyFrameInterval,
                            quality));
}

bool CScriptedScreenCamera::needCompressorChanged() { return record("needCompressorChanged"); }

bool CScriptedScreenCamera::setTargetStreamId(const std::string& id) {
  std::lock_guard lock(mutex_);
  targetStreamId_ = id;
  return true;
}

std::string CScriptedScreenCamera::getTargetStreamId() const {
  std::lock_guard lock(mutex_);
  return targetStreamId_;
}

bool CScriptedScreenCamera::onKeyDown(int keyCode) { return record(fmt::format("onKeyDown {}", keyCode)); }
bool CScriptedScreenCamera::onKeyUp(int keyCode) { return record(fmt::format("onKeyUp {}", keyCode)); }

bool CScriptedScreenCamera::pasteText(std::wstring&& text) {
  record("pasteText " + CStringUtils::StringFromWide(text));
  return !text.empty();
}

bool CScriptedScreenCamera::setControllerInfo(bool controller, std::wstring name) {
  return record(fmt::format("setControllerInfo {} {}", controller, CStringUtils::StringFromWide(name)));
}

bool CScriptedScreenCamera::setCursorMsgProps(const std::string& name, std::chrono::milliseconds interval) {
  std::lock_guard lock(mutex_);
  cursorProps_ = {name, interval};
  return true;
}

std::pair<std::string, std::chrono::milliseconds> CScriptedScreenCamera::getCursorMsgProps() const {
  std::lock_guard lock(mutex_);
  return cursorProps_;
}

bool CScriptedScreenCamera::setOutputResolution(CSize size) {
  return record(fmt::format("setOutputResolution {} {}", size.cx, size.cy));
}

bool CScriptedScreenCamera::start(int fps) {
  startedFps_ = fps;
  {
    std::lock_guard lock(mutex_);
    if (running_) return false;
    running_ = true;
  }
  if (auto* consumer = consumer_.load()) consumer->resumeCallbacks(0);
  capture_ = std::thread([this] { captureLoop(); });
  return true;
}

bool CScriptedScreenCamera::stop() {
  if (auto* consumer = consumer_.load()) consumer->cancelPendingCallbacks(0);
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (capture_.joinable()) capture_.join();
  return true;
}

bool CScriptedScreenCamera::pause(bool pause) {
  if (auto* consumer = consumer_.load()) {
    if (pause) {
      consumer->cancelPendingCallbacks(0);
    } else {
      consumer->resumeCallbacks(0);
    }
  }
  return record(fmt::format("pause {}", pause));
}

void CScriptedScreenCamera::produce(int frames) {
  {
    std::lock_guard lock(mutex_);
    toProduce_ += frames;
  }
  wake_.notify_all();
}

bool CScriptedScreenCamera::produced() const {
  std::lock_guard lock(mutex_);
  return toProduce_ == 0;
}

std::vector<std::string> CScriptedScreenCamera::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void CScriptedScreenCamera::captureLoop() {
  auto frame = std::make_shared<CBuffer<std::byte>>(static_cast<size_t>(kWidth) * kHeight * kRgbaBytes);
  std::vector<std::byte> audio(kAudioBytes);
  for (uint8_t n = 0;; ++n) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !running_ || toProduce_ > 0; });
      if (!running_) return;
    }
    IScreenCameraConsumer* consumer = consumer_.load();
    // The first byte numbers the frame.
    frame->data()[0] = std::byte{n};
    if (consumer->needCompressor(0)) {
      consumer->handleCompressedData(0, n == 0, frame);
    } else {
      consumer->handleRawBitmap(0, captureDimension(), frame, NsQuenth::CursorState{n, 2, 3, true, false});
    }
    consumer->handleRawFrame(captureDimension(), {frame->data(), frame->unread()});
    consumer->handleScAudioBuffer({audio.data(), audio.size()});
    std::lock_guard lock(mutex_);
    --toProduce_;
  }
}

CScriptedScreenShare::CScriptedScreenShare(std::shared_ptr<TLog> log, bool bitmapOnly, bool gateway) : log_(std::move(log)) {
  note(fmt::format("made {} {}", bitmapOnly, gateway));
  std::lock_guard lock(log_->mutex);
  log_->camera = &camera_;
}

CScriptedScreenShare::~CScriptedScreenShare() {
  camera_.stop();
  std::lock_guard lock(log_->mutex);
  log_->camera = nullptr;
}

void CScriptedScreenShare::note(const std::string& call) {
  std::lock_guard lock(log_->mutex);
  log_->calls.push_back(call);
}

void CScriptedScreenShare::prepare(IScreenCameraConsumer* consumer, const std::vector<std::wstring>& allowList,
                                   const std::vector<std::wstring>& denyList) {
  camera_.setConsumer(consumer);
  std::string text = "prepare allow";
  for (const auto& name : allowList) text += " " + CStringUtils::StringFromWide(name);
  text += " deny";
  for (const auto& name : denyList) text += " " + CStringUtils::StringFromWide(name);
  note(text);
}

void CScriptedScreenShare::applyDialogResult(const TScreenShareDialogResult& result) {
  note(fmt::format("applyDialogResult {} {} {} {} {}", result.captureType, fmt::join(result.applications, ","),
                   fmt::join(result.windows, ","), result.fullScreen, result.windowSharingDisplay));
}

void CScriptedScreenShare::applyEngineShareResult(const TScreenShareDialogResult& result) {
  note(fmt::format("applyEngineShareResult {}", result.captureType));
}
