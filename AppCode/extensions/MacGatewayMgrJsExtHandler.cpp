#include "extensions/MacGatewayMgrJsExtHandler.h"

#include "app_base/Logger.h"

#include <fmt/format.h>

#include <limits>
#include <vector>

namespace {
// Bytes of one screen-share pixel.
constexpr size_t kScreenPixelBytes = 4;

int clampedLength(size_t length) {
  return static_cast<int>(std::min<size_t>(length, std::numeric_limits<int>::max()));
}
}  // namespace

// The base's factory lives beside the platform class it makes, so the base never names it.
CGatewayMgrJsExtHandler* CGatewayMgrJsExtHandler::createGatewayMgrJsExtHandler(CQuenthApp* app) {
  return new CMacGatewayMgrJsExtHandler(app, std::unique_ptr<CGatewayManager>(CGatewayManager::getGatewayManager(app, false)));
}

CMacGatewayMgrJsExtHandler::CMacGatewayMgrJsExtHandler(CQuenthApp* app, std::unique_ptr<CGatewayManager> gatewayManager)
    : CGatewayMgrJsExtHandler(app), m_pGatewayManager(std::move(gatewayManager)) {
  if (m_pGatewayManager) m_pGatewayManager->setStatusSink(this);
}

CMacGatewayMgrJsExtHandler::~CMacGatewayMgrJsExtHandler() {
  if (m_pGatewayManager) m_pGatewayManager->setStatusSink(nullptr);
}

bool CMacGatewayMgrJsExtHandler::initClient(GatewayParameter parameter) {
  return m_pGatewayManager && m_pGatewayManager->initClient(std::move(parameter));
}

bool CMacGatewayMgrJsExtHandler::registerClient(GatewayAuthParameter parameter) {
  return m_pGatewayManager && m_pGatewayManager->registerClient(std::move(parameter));
}

bool CMacGatewayMgrJsExtHandler::unRegisterClient() { return m_pGatewayManager && m_pGatewayManager->unRegisterClient(); }

void CMacGatewayMgrJsExtHandler::setPublishedVideoMaxBitRate(int bitRate) {
  if (m_pGatewayManager) m_pGatewayManager->setPublishedVideoMaxBitRate(bitRate);
}

void CMacGatewayMgrJsExtHandler::consumeAudioBuffer(const CBuffer<std::byte>& buffer) {
  if (!m_pGatewayManager) return;
  // The first byte is the audio header of the RTMP form; the gateway takes the codec's data.
  std::vector<unsigned char> bytes;
  if (buffer.unread() >= 2) {
    const auto* first = reinterpret_cast<const unsigned char*>(buffer.data()) + 1;
    bytes.assign(first, first + buffer.unread() - 1);
  }
  m_pGatewayManager->consumeAudioBuffer(bytes, clampedLength(bytes.size()));
}

void CMacGatewayMgrJsExtHandler::startAudioStream(int sampleRate, int channels) {
  if (m_pGatewayManager) m_pGatewayManager->startAudioStream(sampleRate, channels);
}

void CMacGatewayMgrJsExtHandler::stopAudioStream() {
  if (m_pGatewayManager) m_pGatewayManager->stopAudioStream();
}

void CMacGatewayMgrJsExtHandler::consumeVideoBuffer(Bytes bytes, int cx, int cy) {
  if (!m_pGatewayManager || (bytes.first == nullptr && bytes.second != 0)) return;
  const auto* first = reinterpret_cast<const unsigned char*>(bytes.first);
  std::vector<unsigned char> frame(first, first + bytes.second);
  m_pGatewayManager->consumeVideoBuffer(frame, cx, cy);
}

void CMacGatewayMgrJsExtHandler::initVideoStream(int width, int height, int frameRate) {
  if (m_pGatewayManager) m_pGatewayManager->initVideoStream(width, height, frameRate);
}

void CMacGatewayMgrJsExtHandler::startVideoStream() {
  if (m_pGatewayManager) m_pGatewayManager->startVideoStream();
}

void CMacGatewayMgrJsExtHandler::stopVideoStream() {
  if (m_pGatewayManager) m_pGatewayManager->stopVideoStream();
}

void CMacGatewayMgrJsExtHandler::consumeScreenShareBuffer(Bytes bytes, int height, int width) {
  if (!m_pGatewayManager) return;
  // The gateway reads height x width pixels from the pointer alone: a shorter frame is dropped.
  const bool fits = height > 0 && width > 0 && bytes.first != nullptr &&
                    static_cast<size_t>(height) * static_cast<size_t>(width) <= bytes.second / kScreenPixelBytes;
  if (!fits) {
    CLogger::logString(kLogError, fmt::format("{} dropped a frame of {} bytes for {}x{}", "consumeScreenShareBuffer",
                                              bytes.second, width, height));
    return;
  }
  m_pGatewayManager->consumeScreenShareBuffer(bytes.first, height, width);
}

void CMacGatewayMgrJsExtHandler::initScreenShareStream(int width, int height, int frameRate) {
  if (m_pGatewayManager) m_pGatewayManager->initScreenShareStream(width, height, frameRate);
}

void CMacGatewayMgrJsExtHandler::startScreenShareStream() {
  if (m_pGatewayManager) m_pGatewayManager->startScreenShareStream();
}

void CMacGatewayMgrJsExtHandler::stopScreenShareStream() {
  if (m_pGatewayManager) m_pGatewayManager->stopScreenShareStream();
}

void CMacGatewayMgrJsExtHandler::consumeScreenShareAudioBuffer(Bytes bytes) {
  if (!m_pGatewayManager || (bytes.first == nullptr && bytes.second != 0)) return;
  m_pGatewayManager->consumeScreenShareAudioBuffer(bytes.first, clampedLength(bytes.second));
}

void CMacGatewayMgrJsExtHandler::startScreenShareAudioStream(int sampleRate, int channels) {
  if (m_pGatewayManager) m_pGatewayManager->startScreenShareAudioStream(sampleRate, channels);
}

void CMacGatewayMgrJsExtHandler::stopScreenShareAudioStream() {
  if (m_pGatewayManager) m_pGatewayManager->stopScreenShareAudioStream();
}

std::wstring CMacGatewayMgrJsExtHandler::getPublisherStats(int selector) {
  return m_pGatewayManager ? m_pGatewayManager->getPublisherStats(selector) : std::wstring();
}
