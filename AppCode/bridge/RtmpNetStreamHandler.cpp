#include "bridge/RtmpNetStreamHandler.h"

#include "bridge/AmfJsonUtils.h"
#include "bridge/CommandMembers.h"

#include "app_base/Logger.h"
#include "app_base/ProcessClock.h"

#include <fmt/format.h>
#include <gsl/narrow>

using namespace zmp;

namespace {
constexpr const char* kOperation = "NSFunc";
constexpr double kDefaultStart = -2;
constexpr double kDefaultLength = -1;
constexpr unsigned kDefaultReset = 1;
constexpr unsigned kResetFlushBit = 2;
constexpr const char* kLivePublish = "live";
}  // namespace

CNetStreamHandler::CNetStreamHandler(const std::string& nsId, zmp::INetConnection* connection, IConnectionHandler* handler,
                                     bool offlinePlayback)
    : CStreamHandlerBase(nsId, handler, offlinePlayback), connection_(connection) {}

CNetStreamHandler::~CNetStreamHandler() {
  try {
    std::shared_ptr<zmp::INetStream> held;
    {
      std::lock_guard lock(streamMutex_);
      held = std::move(stream_);
    }
    if (held && !closed_) {
      held->close();
      setStreamName({});
    }
    if (held && connection_ != nullptr && connection_->isConnected()) connection_->destroyStream(held);
    held.reset();
    CleanupVideoThread();
    CleanupAudioThread();
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} failed: {}", "~CNetStreamHandler", error.what()));
  }
}

std::shared_ptr<zmp::INetStream> CNetStreamHandler::stream() const {
  std::lock_guard lock(streamMutex_);
  return stream_;
}

bool CNetStreamHandler::init() {
  if (connection_ != nullptr) {
    auto created = connection_->createStream(shared_from_this());
    std::lock_guard lock(streamMutex_);
    stream_ = std::move(created);
    closed_ = false;
  }
  return stream() != nullptr;
}

bool CNetStreamHandler::close() {
  if (auto held = stream()) {
    held->close();
    setStreamName({});
    std::lock_guard lock(streamMutex_);
    closed_ = true;
  }
  return true;
}

void CNetStreamHandler::stopDecoding() {
  CleanupVideoThread();
  CleanupAudioThread();
}

bool CNetStreamHandler::handleCommand(Json::Value&& command) {
  const auto method = CCommandMembers::string(command, "method", kOperation);
  if (!method) return false;
  const auto held = stream();
  if (*method == "play") return play(command);
  if (*method == "stop") return close();
  if (*method == "send") {
    const auto name = CCommandMembers::string(command, "method-name", kOperation);
    if (!name || !held) return false;
    return sendData(*name, CCommandMembers::member(command, "params"));
  }
  if (*method == "pause") {
    const auto pause = CCommandMembers::boolean(command, "pause", true, kOperation);
    if (!pause || !held) return false;
    pauseStream(*pause);
    return held->pause(*pause);
  }
  if (*method == "publish") {
    const auto name = CCommandMembers::string(command, "streamName", kOperation);
    if (!name) return false;
    setStreamName(*name);
    if (name->empty() || !held) return false;
    return held->publish(*name, kLivePublish);
  }
  if (*method == "receiveAudio" || *method == "receiveVideo") {
    const auto action = CCommandMembers::boolean(command, "action", false, kOperation);
    if (!action || !held) return false;
    held->receive(*method == "receiveAudio" ? zmp::EMessageType::kMessageType_Audio : zmp::EMessageType::kMessageType_Video,
                  *action);
    return true;
  }
  return false;
}

bool CNetStreamHandler::play(const Json::Value& command) {
  const auto name = CCommandMembers::string(command, "streamName", kOperation);
  if (!name) return false;
  if (CCommandMembers::has(command, "live")) {
    const auto live = CCommandMembers::boolean(command, "live", false, kOperation);
    if (live) setLiveOverride(*live);
  }
  const auto start = CCommandMembers::number(command, "start", kDefaultStart, kOperation);
  const auto length = CCommandMembers::number(command, "length", kDefaultLength, kOperation);
  const auto reset = CCommandMembers::number(command, "reset", kDefaultReset, kOperation);
  if (name->empty() || !start || !length || !reset || *reset < 0) return false;
  const auto held = stream();
  if (!held) return false;
  setStreamName(*name);
  const auto flags = static_cast<unsigned>(*reset);
  return held->play(*name, *start, *length, (flags & ~kResetFlushBit) != 0, flags >= kResetFlushBit);
}

bool CNetStreamHandler::sendData(std::string_view name, const Json::Value& params) {
  const auto held = stream();
  if (!held) return false;
  return held->send(name, CAmfJsonUtils::serializeNCCallParamsToByteBuffer(params), zmp::TStreamTime(GetProcessTime()));
}

bool CNetStreamHandler::sendMedia(const CBuffer<std::byte>& data, std::chrono::milliseconds timestamp,
                                  zmp::EMessageType type) {
  const auto held = stream();
  if (!held) return false;
  const auto size = gsl::narrow<unsigned>(data.unread());
  auto buffer = zmp::IByteBuffer::Create(size);
  if (size != 0) buffer->CopyFrom(data.data(), size);
  return held->sendMessage(timestamp, type, std::move(buffer));
}

bool CNetStreamHandler::sendVideoData(const CBuffer<std::byte>& data, std::chrono::milliseconds timestamp) {
  return sendMedia(data, timestamp, zmp::EMessageType::kMessageType_Video);
}

bool CNetStreamHandler::sendAudioData(const CBuffer<std::byte>& data, std::chrono::milliseconds timestamp) {
  return sendMedia(data, timestamp, zmp::EMessageType::kMessageType_Audio);
}

size_t CNetStreamHandler::getVideoQueueLen() const {
  const auto held = stream();
  return held ? static_cast<size_t>(std::max(0, held->getQueueLength(zmp::EMessageType::kMessageType_Video))) : 0;
}

size_t CNetStreamHandler::getAudioQueueLen() const {
  const auto held = stream();
  return held ? static_cast<size_t>(std::max(0, held->getQueueLength(zmp::EMessageType::kMessageType_Audio))) : 0;
}

Json::Value CNetStreamHandler::event(const char* method) const {
  Json::Value out(Json::objectValue);
  out["type"] = "NsSync";
  out["method"] = method;
  out["nsId"] = streamId_;
  return out;
}

void CNetStreamHandler::onStatus(zmp::INetStream*, std::string_view code, std::string_view level,
                                 std::string_view description, std::string_view details) {
  CLogger::logString(kLogInfo, fmt::format("CNetStreamHandler {} :: onStatus() :: {}", streamId_, code));
  Json::Value out = event("onStatus");
  Json::Value status(Json::objectValue);
  status["code"] = std::string(code);
  status["type"] = std::string(level);
  status["description"] = std::string(description);
  status["details"] = std::string(details);
  out["status"] = std::move(status);
  dispatchJsonVal(std::move(out));
}

void CNetStreamHandler::onPlayStatus(zmp::INetStream*, std::string, std::string) {}

void CNetStreamHandler::onData(zmp::INetStream*, std::string_view name, std::shared_ptr<zmp::IByteBuffer> values) {
  Json::Value out = event("onData");
  out["cmdString"] = std::string(name);
  out["params"] = CAmfJsonUtils::JSONFromIBuffer(values);
  dispatchJsonVal(std::move(out));
}

void CNetStreamHandler::onMessage(zmp::INetStream*, zmp::TStreamTime timestamp, zmp::EMessageType type,
                                  std::shared_ptr<zmp::IByteBuffer> payload) {
  if (type == zmp::EMessageType::kMessageType_Video) onVideoMessage(timestamp, std::move(payload));
  if (type == zmp::EMessageType::kMessageType_Audio) onAudioMessage(timestamp, std::move(payload));
}

void CNetStreamHandler::onPublish(zmp::INetStream*, std::string name, std::string type) {
  Json::Value out = event("onPublish");
  out["streamName"] = name;
  out["type"] = type;
  dispatchJsonVal(std::move(out));
}

void CNetStreamHandler::onUnpublish(zmp::INetStream*) { dispatchJsonVal(event("onUnpublish")); }

void CNetStreamHandler::onPlay(zmp::INetStream*, std::string name, double start, double length, bool reset, bool ignore) {
  Json::Value out = event("onPlay");
  out["streamName"] = name;
  out["start"] = start;
  out["length"] = length;
  out["reset"] = reset;
  out["ignore"] = ignore;
  dispatchJsonVal(std::move(out));
}

void CNetStreamHandler::onSeek(zmp::INetStream*, double offset) {
  Json::Value out = event("onSeek");
  out["offset"] = offset;
  dispatchJsonVal(std::move(out));
}

void CNetStreamHandler::onPause(zmp::INetStream*, bool pause, bool rawPaused) {
  Json::Value out = event("onPause");
  out["pausePlay"] = pause;
  out["skipStart"] = rawPaused;
  dispatchJsonVal(std::move(out));
}

void CNetStreamHandler::onReceive(zmp::INetStream*, zmp::EMessageType type, bool enable) {
  Json::Value out = event("onReceive");
  out["recv"] = enable;
  out["type"] = static_cast<Json::UInt>(type);
  dispatchJsonVal(std::move(out));
}

void CNetStreamHandler::onClose(zmp::INetStream*) { dispatchJsonVal(event("onClose")); }

void CNetStreamHandler::onStop(zmp::INetStream*) { dispatchJsonVal(event("onStop")); }
