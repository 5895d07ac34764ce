#include "extensions/MacScreenCameraManagerJsExtHandler.h"

#include "app_services/MacPlatformUtils.h"

namespace {
bool cfgIsTrue(const wchar_t* section, const wchar_t* key) {
  return CPlatformUtils::getValuesFromCfg(section, key) == L"true";
}
}  // namespace

CScreenCameraManagerJsExtHandler* CScreenCameraManagerJsExtHandler::createScreenCameraManagerJsExtHandler(
    CQuenthApp* app) {
  return new MacScreenCameraManagerJsExtHandler(app);
}

MacScreenCameraManagerJsExtHandler::~MacScreenCameraManagerJsExtHandler() {
  if (IScreenCamera* camera = camera_.exchange(nullptr)) camera->stop();
  state_ = kNoCamera;
  session_.reset();
}

IScreenCamera* MacScreenCameraManagerJsExtHandler::readyCamera(int camId) const {
  return camId == 0 && state_ == kReady ? camera_.load() : nullptr;
}

IScreenCamera* MacScreenCameraManagerJsExtHandler::readyInitialisedCamera(int camId) const {
  IScreenCamera* camera = readyCamera(camId);
  return camera && camera->initialized() ? camera : nullptr;
}

bool MacScreenCameraManagerJsExtHandler::reachesPage(int camId) const {
  return camId == 0 && state_ == kReady && callbacks(0) != nullptr;
}

bool MacScreenCameraManagerJsExtHandler::showShareDialog(bool offerOptimizeOption, bool engineScreenShare,
                                                         bool thirdFlag) {
  return requestShareDialog(offerOptimizeOption, engineScreenShare, thirdFlag);
}

int MacScreenCameraManagerJsExtHandler::initScreenCamFromDlgResult(bool bitmapOnly, bool gateway) {
  if (!session_ && sessionFactory_) {
    session_ = sessionFactory_(bitmapOnly, gateway);
    if (session_) {
      session_->prepare(this, whitelist, blacklist);
      camera_ = &session_->camera();
      const auto result = host() ? host()->dialogResult() : std::nullopt;
      if (result) {
        host()->setWebRtcMode(bitmapOnly);
        shareSystemAudio_ = result->shareSystemAudio;
        optimizeForVideo_ = result->optimizeForVideo;
        engineScreenShare_ = result->engineScreenShare;
        if (cfgIsTrue(L"ScreenShare", L"useCEFSS") && engineScreenShare_) {
          session_->applyEngineShareResult(*result);
        } else {
          session_->applyDialogResult(*result);
        }
        host()->discardDialogResult();
      }
    }
  }
  if (session_) {
    session_->setGatewayMode(gateway);
    session_->setUseCefSS(engineScreenShare_);
  }
  state_ = kReady;
  return 0;
}

bool MacScreenCameraManagerJsExtHandler::startScreenCamera(int camId, int frameRate) {
  IScreenCamera* camera = readyInitialisedCamera(camId);
  if (!camera || !session_) return false;
  camera->setConsumer(this);
  if (cfgIsTrue(L"Audio", L"ShareSystemAudio")) shareSystemAudio_ = true;
  if (shareSystemAudio_) {
    gatewayMode_ = true;
    session_->enableAudioSharing();
  }
  int rate = std::min(frameRate, kMaxFrameRate);
  if (rate < kSlowFrameRateBelow) rate = kSlowestFrameRate;
  if (optimizeForVideo_) rate = kMaxFrameRate;
  const bool started = camera->start(rate);
  if (gatewayMode_) {
    if (auto out = routes()) {
      const CSize size = camera->captureDimension();
      out->initScreenShareStream(static_cast<int>(size.cx), static_cast<int>(size.cy), rate);
      if (shareSystemAudio_) out->startScreenShareAudioStream(kSystemAudioRate, kSystemAudioChannels);
      out->startScreenShareStream();
    }
    gatewayStreamStarted_ = true;
  }
  return started;
}

bool MacScreenCameraManagerJsExtHandler::stopScreenCamera(int camId) {
  IScreenCamera* camera = readyCamera(camId);
  if (!camera) return false;
  camera->stop();
  if (gatewayMode_) {
    if (auto out = routes()) {
      out->stopScreenShareStream();
      if (shareSystemAudio_) out->stopScreenShareAudioStream();
    }
    gatewayStreamStarted_ = false;
  }
  state_ = kNoCamera;
  camera_ = nullptr;
  session_.reset();
  shareSystemAudio_ = false;
  return true;
}

bool MacScreenCameraManagerJsExtHandler::pauseScreenCamera(int camId, bool paused) {
  IScreenCamera* camera = readyInitialisedCamera(camId);
  return camera && camera->pause(paused);
}

bool MacScreenCameraManagerJsExtHandler::enableAudioSharing() {
  shareSystemAudio_ = true;
  return true;
}

CSize MacScreenCameraManagerJsExtHandler::getScreenCameraDimension(int camId) const {
  IScreenCamera* camera = readyCamera(camId);
  return camera ? camera->captureDimension() : CSize();
}

bool MacScreenCameraManagerJsExtHandler::setOutputDimension(int camId, CSize size) {
  IScreenCamera* camera = readyCamera(camId);
  return camera && camera->setOutputResolution(size);
}

bool MacScreenCameraManagerJsExtHandler::setCompressorParams(int camId, TVideoCodec codec, int bandwidth,
                                                             int keyFrameInterval, int quality) {
  IScreenCamera* camera = readyCamera(camId);
  if (!camera) return false;
  camera->setCompressorParameters(codec, bandwidth, keyFrameInterval, quality);
  return true;
}

bool MacScreenCameraManagerJsExtHandler::setCompressedDataHandler(int camId) {
  if (IScreenCamera* camera = readyCamera(camId)) camera->needCompressorChanged();
  return true;
}

bool MacScreenCameraManagerJsExtHandler::setTargetStreamId(int camId, const std::string& id) {
  IScreenCamera* camera = readyCamera(camId);
  return camera && camera->setTargetStreamId(id);
}

std::string MacScreenCameraManagerJsExtHandler::getTargetStreamId(int camId) const {
  IScreenCamera* camera = readyCamera(camId);
  return camera ? camera->getTargetStreamId() : std::string();
}

bool MacScreenCameraManagerJsExtHandler::getDisplayCursorImageFlag(int camId) const {
  IScreenCamera* camera = readyCamera(camId);
  return camera && camera->getDisplayCursorImageFlag();
}

bool MacScreenCameraManagerJsExtHandler::setDisplayCursorImageFlag(int camId, bool show) {
  if (IScreenCamera* camera = readyCamera(camId)) camera->setDisplayCursorImageFlag(show);
  return true;
}

bool MacScreenCameraManagerJsExtHandler::mouse(int camId, double x, double y,
                                               bool (IScreenCamera::*operation)(double, double)) {
  IScreenCamera* camera = readyCamera(camId);
  return camera && (camera->*operation)(x, y);
}

bool MacScreenCameraManagerJsExtHandler::onMouseMove(int camId, double x, double y) {
  return mouse(camId, x, y, &IScreenCamera::onMouseMove);
}
bool MacScreenCameraManagerJsExtHandler::onMouseDown(int camId, double x, double y) {
  return mouse(camId, x, y, &IScreenCamera::onMouseDown);
}
bool MacScreenCameraManagerJsExtHandler::onMouseUp(int camId, double x, double y) {
  return mouse(camId, x, y, &IScreenCamera::onMouseUp);
}
bool MacScreenCameraManagerJsExtHandler::onRightMouseDown(int camId, double x, double y) {
  return mouse(camId, x, y, &IScreenCamera::onRightMouseDown);
}
bool MacScreenCameraManagerJsExtHandler::onRightMouseUp(int camId, double x, double y) {
  return mouse(camId, x, y, &IScreenCamera::onRightMouseUp);
}
bool MacScreenCameraManagerJsExtHandler::onCenterMouseDown(int camId, double x, double y) {
  return mouse(camId, x, y, &IScreenCamera::onCenterMouseDown);
}
bool MacScreenCameraManagerJsExtHandler::onCenterMouseUp(int camId, double x, double y) {
  return mouse(camId, x, y, &IScreenCamera::onCenterMouseUp);
}

bool MacScreenCameraManagerJsExtHandler::onKeyDown(int camId, int keyCode) {
  IScreenCamera* camera = readyCamera(camId);
  return camera && camera->onKeyDown(keyCode);
}

bool MacScreenCameraManagerJsExtHandler::onKeyUp(int camId, int keyCode) {
  IScreenCamera* camera = readyCamera(camId);
  return camera && camera->onKeyUp(keyCode);
}

bool MacScreenCameraManagerJsExtHandler::pasteText(int camId, std::wstring text) {
  IScreenCamera* camera = readyInitialisedCamera(camId);
  return camera && camera->pasteText(std::move(text));
}

bool MacScreenCameraManagerJsExtHandler::setControllerInfo(int camId, bool controlling, std::wstring name) {
  IScreenCamera* camera = readyInitialisedCamera(camId);
  return camera && camera->setControllerInfo(controlling, std::move(name));
}

bool MacScreenCameraManagerJsExtHandler::setCursorMsgProps(int camId, std::string name,
                                                           std::chrono::milliseconds interval) {
  IScreenCamera* camera = readyCamera(camId);
  return camera && reachesPage(camId) && camera->setCursorMsgProps(name, interval);
}

std::pair<std::string, std::chrono::milliseconds> MacScreenCameraManagerJsExtHandler::getCursorMsgProps(
    int camId) const {
  IScreenCamera* camera = readyCamera(camId);
  if (!camera || !reachesPage(camId)) return {};
  return camera->getCursorMsgProps();
}

std::optional<CSize> MacScreenCameraManagerJsExtHandler::canvasSize() const {
  IScreenCamera* camera = camera_.load();
  if (!camera || !camera->initialized()) return std::nullopt;
  return camera->captureDimension();
}

bool MacScreenCameraManagerJsExtHandler::needCompressor(int camId) const {
  return reachesPage(camId) && CScreenCameraManagerJsExtHandler::needCompressor(camId);
}

void MacScreenCameraManagerJsExtHandler::resumeCallbacks(int camId) {
  if (reachesPage(camId)) CScreenCameraManagerJsExtHandler::resumeCallbacks(camId);
}

void MacScreenCameraManagerJsExtHandler::handleRawBitmap(int camId, CSize size, TScreenPageBuffer pixels,
                                                         NsQuenth::CursorState cursor) {
  if (reachesPage(camId)) CScreenCameraManagerJsExtHandler::handleRawBitmap(camId, size, std::move(pixels), cursor);
}

void MacScreenCameraManagerJsExtHandler::handleCompressedData(int camId, bool keyFrame, TScreenPageBuffer data) {
  if (reachesPage(camId)) CScreenCameraManagerJsExtHandler::handleCompressedData(camId, keyFrame, std::move(data));
}

void MacScreenCameraManagerJsExtHandler::handleCanvasReset(int camId) {
  if (reachesPage(camId)) CScreenCameraManagerJsExtHandler::handleCanvasReset(camId);
}

void MacScreenCameraManagerJsExtHandler::handleCameraEvent(int camId, std::string_view event) {
  if (reachesPage(camId)) CScreenCameraManagerJsExtHandler::handleCameraEvent(camId, event);
}

bool MacScreenCameraManagerJsExtHandler::handleRawFrame(CSize size, std::pair<std::byte*, size_t> pixels) {
  if (!gatewayStreamStarted_) return true;
  // The gateway takes the height first.
  if (auto out = routes()) out->consumeScreenShareBuffer(pixels, static_cast<int>(size.cy), static_cast<int>(size.cx));
  return true;
}

void MacScreenCameraManagerJsExtHandler::handleScAudioBuffer(std::pair<std::byte*, size_t> samples) {
  if (!gatewayStreamStarted_) return;
  if (auto out = routes()) out->consumeScreenShareAudioBuffer(samples);
}
