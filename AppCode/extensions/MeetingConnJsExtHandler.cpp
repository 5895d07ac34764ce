#include "extensions/MeetingConnJsExtHandler.h"

#include "app_base/Logger.h"
#include "app_base/StringUtils.h"
#include "extensions/BrowserMessage.h"
#include "app_services/CefContextManager.h"
#include "app_services/CefHelper.h"
#include "app_services/IProxyServer.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/TaskExecutor.h"

#include "include/cef_parser.h"
#include "include/cef_process_message.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace {
constexpr int kMinVolume = 0;
constexpr int kMaxVolume = 100;
// The page's CPU figure is in hundredths of a percent.
constexpr double kCpuUnitsPerPercent = 100.0;

constexpr const char* kTypeRtmp = "rtmp";
constexpr const char* kTypeWebSocket = "websocket";

void logWrongCall(const char* function) {
  CLogger::logString(kLogError, fmt::format("{} called with missing or wrong arguments", function));
}

CefRefPtr<CefV8Value> readOnlyObject() { return CefV8Value::CreateObject(nullptr, nullptr); }

void setReadOnly(CefRefPtr<CefV8Value>& object, const std::string& key, CefRefPtr<CefV8Value> value) {
  object->SetValue(key, value, V8_PROPERTY_ATTRIBUTE_READONLY);
}
}  // namespace

std::string CMeetingConnJsExtHandler::connectionTypeText(TConnectionType type) {
  switch (type) {
    case kConnectionType_Rtmp: return kTypeRtmp;
    case kConnectionType_WebSocket: return kTypeWebSocket;
  }
  return {};
}

CMeetingConnJsExtHandler::CMeetingConnJsExtHandler(IExtensionHost* app) : app_(app) { addFunctions(); }

CMeetingConnJsExtHandler::~CMeetingConnJsExtHandler() { closeConnection(); }

bool CMeetingConnJsExtHandler::Release() const {
  if (!refCount_.Release()) return false;
  auto* self = const_cast<CMeetingConnJsExtHandler*>(this);
  self->closeConnection();
  delete self;
  return true;
}

void CMeetingConnJsExtHandler::closeConnection() {
  std::shared_ptr<IConnectionHandler> connection;
  {
    std::lock_guard lock(connectionMutex_);
    connection = std::move(connection_);
  }
  // A forwarding call may still hold the connection; it calls this handler no more.
  if (connection) connection->detachSink();
  connection.reset();
}

void CMeetingConnJsExtHandler::addFunctions() {
  addFunction("handleCommand", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto command = args.json(0);
    if (!command) {
      logWrongCall("handleCommand");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    std::shared_ptr<IConnectionHandler> current;
    {
      std::lock_guard lock(connectionMutex_);
      if (!connection_) connection_ = IConnectionHandler::createConnectionHandler(nextConnectionType_, this);
      current = connection_;
    }
    retval = CefV8Value::CreateBool(current && current->handleCommand(std::move(*command)));
  });
  addFunction("setVolume", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto volume = args.number(0);
    auto streamId = args.string(1);
    if (!volume || !streamId) {
      logWrongCall("setVolume");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    auto current = connection();
    const int clamped = static_cast<int>(std::clamp(*volume, static_cast<double>(kMinVolume), static_cast<double>(kMaxVolume)));
    retval = CefV8Value::CreateBool(current && current->setStreamVolume(*streamId, clamped));
  });
  addFunction("supportedTypes", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateArray(static_cast<int>(supportedTypeList_.size()));
    for (size_t i = 0; i < supportedTypeList_.size(); ++i) {
      retval->SetValue(static_cast<int>(i), CefV8Value::CreateString(connectionTypeText(supportedTypeList_[i])));
    }
  });
  addFunction("setType", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto name = args.string(0);
    if (!name) logWrongCall("setType");
    bool known = name && (*name == kTypeRtmp || *name == kTypeWebSocket);
    if (known) nextConnectionType_ = *name == kTypeRtmp ? kConnectionType_Rtmp : kConnectionType_WebSocket;
    retval = CefV8Value::CreateBool(known);
  });
  addFunction("destroyConnection", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    if (app_) app_->stopLocalMedia();
    std::shared_ptr<IConnectionHandler> connection;
    {
      std::lock_guard lock(connectionMutex_);
      connection = std::move(connection_);
    }
    // Closed here unless a forwarding call still holds it; then it closes when that call ends.
    connection.reset();
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("hasConnection", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(connection() != nullptr);
  });
  addFunction("connectionType", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    auto current = connection();
    retval = CefV8Value::CreateString(current ? connectionTypeText(current->connectionType()) : std::string());
  });
  addFunction("sendAudioData", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto streamId = args.string(0);
    auto text = args.string(1);
    retval = CefV8Value::CreateBool(false);
    if (!streamId || !text) {
      logWrongCall("sendAudioData");
      return;
    }
    auto current = connection();
    if (!current) return;
    CefRefPtr<CefBinaryValue> decoded = CefBase64Decode(*text);
    if (!decoded || decoded->GetSize() == 0) return;
    CBuffer<std::byte> buffer(decoded->GetSize());
    buffer.setSize(decoded->GetData(buffer.data(), buffer.allocated, 0));
    const std::chrono::milliseconds now(CefHelper::getProcessTime());
    bool taken = current->sendAudioDataToStream(*streamId, buffer, now);
    if (taken) ++audioSent_;
    retval = CefV8Value::CreateBool(taken);
  });
  auto registerCallback = [](const char* function, TJsCallback& record) {
    return [function, &record](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
      auto fn = args.function(0);
      if (fn) {
        record.registerCurrent(fn);
      } else {
        logWrongCall(function);
      }
      retval = CefV8Value::CreateBool(fn != nullptr);
    };
  };
  addFunction("setDataHandler", registerCallback("setDataHandler", dataHandler_));
  addFunction("setImageHandler", registerCallback("setImageHandler", imageHandler_));
  addFunction("getAudioActivityLevels", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    auto current = connection();
    if (!current) return;
    retval = readOnlyObject();
    for (const auto& [streamId, level] : current->audioActivityLevels()) {
      setReadOnly(retval, streamId, CefV8Value::CreateUInt(level));
    }
  });
  addFunction("getBufferredAvCounts", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    auto current = connection();
    if (!current) return;
    retval = readOnlyObject();
    for (const auto& [streamId, counts] : current->bufferredAvCounts()) {
      auto entry = readOnlyObject();
      setReadOnly(entry, "audioCount", CefV8Value::CreateInt(static_cast<int32_t>(counts.first)));
      setReadOnly(entry, "VideoCount", CefV8Value::CreateInt(static_cast<int32_t>(counts.second)));
      setReadOnly(retval, streamId, entry);
    }
  });
  addFunction("getConnectionStatistics", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    int cpu = 0;
    int memory = 0;
    if (app_) app_->getBrowserProcessParams(cpu, memory);
    retval = CefV8Value::CreateString(
        fmt::format("[{{ \"cpuUsage\": {:.2f}, \"memoryUsage\": {}}}]", cpu / kCpuUnitsPerPercent, memory));
  });
  addFunction("startProcessMonitoring", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    startMonitoringProcess();
    CBrowserMessage(TBrowserMessage::startProcessMonitoring).send();
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("stopProcessMonitoring", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    stopMonitoringProcess();
    CBrowserMessage(TBrowserMessage::stopProcessMonitoring).send();
    if (app_) app_->resetBrowserProcessParams();
    retval = CefV8Value::CreateBool(true);
  });
}

std::shared_ptr<IConnectionHandler> CMeetingConnJsExtHandler::connection() const {
  std::lock_guard lock(connectionMutex_);
  return connection_;
}

bool CMeetingConnJsExtHandler::dumpAudioHistogram() const { return CPlatformUtils::dumpAudioHistogram() != 0; }

TProxyResolver CMeetingConnJsExtHandler::proxyResolver() {
  std::shared_ptr<IProxyServer> proxies = IProxyServer::getProxyServer();
  if (!proxies) return {};
  return [proxies](const std::string& host, int port, bool secure, std::string& proxyHost, int& proxyPort) {
    return proxies->GetProxyServerForUrl(host, port, secure, proxyHost, proxyPort);
  };
}

bool CMeetingConnJsExtHandler::dispatchJson(Json::Value&& event) {
  if (!dataHandler_.taskRunner()) {
    CLogger::logString(kLogError, fmt::format("{} No No callback handler", "dispatchJson"));
    return false;
  }
  auto shared = std::make_shared<const Json::Value>(std::move(event));
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string text = CStringUtils::OneLogLine(Json::writeString(writer, *shared));
  dataHandler_.post("dispatchJson", text, [shared] { return CefV8ValueList{CefHelper::JSON2Cef(*shared)}; });
  return true;
}

std::shared_ptr<std::atomic<bool>> CMeetingConnJsExtHandler::pendingFlag(const std::string& streamId) {
  std::lock_guard lock(statsMutex_);
  auto& flag = framePending_[streamId];
  if (!flag) {
    flag = std::make_shared<std::atomic<bool>>(false);
    framesDropped_.emplace(streamId, 0);
  }
  return flag;
}

void CMeetingConnJsExtHandler::countDropped(const std::string& streamId) {
  std::lock_guard lock(statsMutex_);
  ++framesDropped_[streamId];
}

void CMeetingConnJsExtHandler::writeFrameStatsIfDue() {
  std::string line;
  {
    std::lock_guard lock(statsMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!lastStatsTime_) lastStatsTime_ = now;
    if (now - *lastStatsTime_ <= kFrameStatsInterval) return;
    lastStatsTime_ = now;
    line = "Frame drop stats : ";
    for (auto& [streamId, count] : framesDropped_) {
      line += fmt::format("{} for {},", count, streamId);
      count = 0;
    }
    line += fmt::format(" in last {} seconds", kFrameStatsInterval.count());
  }
  CLogger::logString(kLogInfo, line);
}

bool CMeetingConnJsExtHandler::dispatchVideoImage(const std::string& streamId, CSize size, TVideoFramePixels pixels) {
  try {
    auto pending = pendingFlag(streamId);
    writeFrameStatsIfDue();
    CefRefPtr<CefTaskRunner> runner = imageHandler_.taskRunner();
    if (!runner) return false;
    bool queued = false;
    bool expected = false;
    if (pending->compare_exchange_strong(expected, true)) {
      std::lock_guard lock(queueMutex_);
      frameQueue_.push_back(TImageData{streamId, size, std::move(pixels)});
      queued = true;
    } else {
      countDropped(streamId);
    }
    bool idle = false;
    if (drainScheduled_.compare_exchange_strong(idle, true)) {
      // A task that never runs (refused, or dropped with its queue) gives the queue up as it
      // goes, so that its streams may queue again instead of waiting for good.
      auto token = std::make_shared<TDeliveryToken>(this);
      CefRefPtr<CTaskExecutor> task(new CTaskExecutor([token] {
        token->ran = true;
        token->handler->deliverFrames();
      }));
      if (!runner->PostTask(task)) {
        CLogger::logString(kLogError, fmt::format("{} Failed to dispatch task for {}", "dispatchVideoImage", streamId));
        queued = false;
      }
    }
    return queued;
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} failed: {}", "dispatchVideoImage", error.what()));
    return false;
  }
}

CMeetingConnJsExtHandler::TDeliveryToken::~TDeliveryToken() {
  if (!ran) handler->abandonDelivery();
}

void CMeetingConnJsExtHandler::abandonDelivery() {
  std::vector<TImageData> frames;
  {
    std::lock_guard lock(queueMutex_);
    frames.swap(frameQueue_);
  }
  drainScheduled_ = false;
  discardFrames(std::move(frames));
}

void CMeetingConnJsExtHandler::discardFrames(std::vector<TImageData>&& frames) {
  for (const TImageData& frame : frames) {
    countDropped(frame.streamId);
    pendingFlag(frame.streamId)->store(false);
  }
  frames.clear();
}

void CMeetingConnJsExtHandler::deliverFrames() {
  std::vector<TImageData> frames;
  {
    std::lock_guard lock(queueMutex_);
    frames.swap(frameQueue_);
  }
  CefRefPtr<CefV8Value> fn = imageHandler_.function();
  if (fn && fn->IsFunction()) {
    CefContextManager guard(imageHandler_.context());
    if (guard.entered) {
      CefRefPtr<CefV8Value> list = CefV8Value::CreateArray(static_cast<int>(frames.size()));
      for (size_t i = 0; i < frames.size(); ++i) {
        const TImageData& frame = frames[i];
        CefRefPtr<CefV8Value> element = readOnlyObject();
        setReadOnly(element, "streamId", CefV8Value::CreateString(frame.streamId));
        setReadOnly(element, "cx", CefV8Value::CreateInt(static_cast<int32_t>(frame.size.cx)));
        setReadOnly(element, "cy", CefV8Value::CreateInt(static_cast<int32_t>(frame.size.cy)));
        setReadOnly(element, "buffer",
                    CefV8Value::CreateArrayBufferWithCopy(frame.buffer ? frame.buffer->data() : nullptr,
                                                          frame.buffer ? frame.buffer->unread() : 0));
        list->SetValue(static_cast<int>(i), element);
      }
      fn->ExecuteFunction(nullptr, CefV8ValueList{list});
      framesDelivered_ += frames.size();
    }
  }
  drainScheduled_ = false;
  for (const TImageData& frame : frames) pendingFlag(frame.streamId)->store(false);
}

bool CMeetingConnJsExtHandler::sendVideoDataToStream(const std::string& streamId, const CBuffer<std::byte>& data,
                                                     std::chrono::milliseconds time) {
  auto current = connection();
  bool taken = current && current->sendVideoDataToStream(streamId, data, time);
  if (taken) ++videoSent_;
  return taken;
}

bool CMeetingConnJsExtHandler::sendAudioDataToStream(const std::string& streamId, const CBuffer<std::byte>& data,
                                                     std::chrono::milliseconds time) {
  auto current = connection();
  bool taken = current && current->sendAudioDataToStream(streamId, data, time);
  if (taken) ++audioSent_;
  return taken;
}

bool CMeetingConnJsExtHandler::sendCommandToStream(const std::string& streamId, const std::string& command,
                                                   Json::Value&& params) {
  auto current = connection();
  return current && current->sendCommandToStream(streamId, command, std::move(params));
}

void CMeetingConnJsExtHandler::defaultSpeakerChanged() {
  if (auto current = connection()) current->defaultSpeakerChanged();
}

CMeetingConnJsExtHandler::TMediaCounts CMeetingConnJsExtHandler::mediaCounts() const {
  TMediaCounts counts;
  counts.videoSent = videoSent_.load();
  counts.audioSent = audioSent_.load();
  counts.framesDelivered = framesDelivered_.load();
  if (auto current = connection()) {
    for (const auto& [streamId, packets] : current->decodedAudioPackets()) counts.audioReceived += packets;
  }
  return counts;
}
