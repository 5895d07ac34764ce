#include "bridge_gateway/MacGatewayManager.h"

#include "app_base/StringUtils.h"
#include "bridge_gateway/GatewaySession.h"
#include "webrtc/Log.h"
#include "webrtc/WebRtcPlatform.h"

#include <algorithm>

namespace {
// The application object of the last manager made; it reaches the page's extension.
CQuenthApp* gApplication = nullptr;

std::size_t usableSize(const std::vector<unsigned char>& data, int size) {
  return size <= 0 ? 0 : std::min(data.size(), static_cast<std::size_t>(size));
}
}  // namespace

CGatewayManager* CGatewayManager::getGatewayManager(CQuenthApp* app, bool) { return new CMacGatewayManager(app); }

CMacGatewayManager::CMacGatewayManager(CQuenthApp* app) : CMacGatewayManager(app, webrtc::IWebRtcPlatform::get()) {}

CMacGatewayManager::CMacGatewayManager(CQuenthApp* app, std::shared_ptr<webrtc::IWebRtcPlatform> platform)
    : session_(CGatewaySession::create(std::move(platform))) {
  gApplication = app;
  webrtc::Log::setProvider(webrtc::Log::systemLog(), webrtc::LogLevel::kDebug);
}

CMacGatewayManager::~CMacGatewayManager() { session_->shutdown(); }

bool CMacGatewayManager::initClient(GatewayParameter parameter) { return session_->initClient(parameter); }
bool CMacGatewayManager::registerClient(GatewayAuthParameter auth) { return session_->registerClient(auth); }
bool CMacGatewayManager::unRegisterClient() { return session_->unRegisterClient(); }
void CMacGatewayManager::setPublishedVideoMaxBitRate(int bitRate) { session_->setPublishedVideoMaxBitRate(bitRate); }

void CMacGatewayManager::startAudioStream(int clockRate, int channelCount) {
  session_->startAudioStream(clockRate, channelCount);
}

void CMacGatewayManager::consumeAudioBuffer(std::vector<unsigned char>& data, int size) {
  session_->consumeAudioBuffer(data.data(), usableSize(data, size));
}

void CMacGatewayManager::stopAudioStream() { session_->stopAudioStream(); }
void CMacGatewayManager::startVideoStream() { session_->startVideoStream(); }

void CMacGatewayManager::initVideoStream(int width, int height, int frameRate) {
  session_->initVideoStream(width, height, frameRate);
}

void CMacGatewayManager::consumeVideoBuffer(std::vector<unsigned char>& data, int width, int height) {
  session_->consumeVideoBuffer(data.data(), data.size(), width, height);
}

void CMacGatewayManager::stopVideoStream() { session_->stopVideoStream(); }
void CMacGatewayManager::startScreenShareStream() { session_->startScreenShareStream(); }

void CMacGatewayManager::consumeScreenShareBuffer(std::byte* data, int height, int width) {
  session_->consumeScreenShareBuffer(reinterpret_cast<const std::uint8_t*>(data), height, width);
}

void CMacGatewayManager::initScreenShareStream(int width, int height, int frameRate) {
  session_->initScreenShareStream(width, height, frameRate);
}

void CMacGatewayManager::stopScreenShareStream() { session_->stopScreenShareStream(); }

void CMacGatewayManager::startScreenShareAudioStream(int clockRate, int channelCount) {
  session_->startScreenShareAudioStream(clockRate, channelCount);
}

void CMacGatewayManager::consumeScreenShareAudioBuffer(std::byte* data, int size) {
  if (size <= 0) return;
  session_->consumeScreenShareAudioBuffer(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
}

void CMacGatewayManager::stopScreenShareAudioStream() { session_->stopScreenShareAudioStream(); }

std::wstring CMacGatewayManager::getPublisherStats(int which) {
  return CStringUtils::WideFromString(session_->getPublisherStats(which));
}

void CMacGatewayManager::setStatusSink(IGatewayStatusSink* sink) { session_->setStatusSink(sink); }
