#include "bridge/IConnectionHandler.h"

#include "app_base/Logger.h"
#include "bridge/CommandMembers.h"
#include "bridge/IMeetingConnSink.h"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <utility>

namespace {
constexpr const char* kNetConnectionFunc = "NCFunc";
constexpr const char* kSharedObjectFunc = "SOFunc";
constexpr const char* kNetStreamFunc = "NSFunc";
}  // namespace

bool IConnectionHandler::handleCommand(Json::Value&& command) {
  try {
    if (!CCommandMembers::isObject(command, "handleCommand")) return false;
    const auto type = CCommandMembers::string(command, "type", "handleCommand");
    if (!type) return false;
    if (*type == kNetConnectionFunc) return handleNetConnectionFunc(std::move(command));
    if (*type == kSharedObjectFunc) return handleSharedObjectFunc(std::move(command));
    if (*type == kNetStreamFunc) return handleNetStreamFunc(std::move(command));
    return false;
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} failed: {}", "handleCommand", error.what()));
    return false;
  }
}

class IConnectionHandler::TSinkCall {
 public:
  explicit TSinkCall(const IConnectionHandler& owner) : owner_(owner) {
    std::lock_guard lock(owner_.sinkMutex_);
    sink_ = owner_.m_pConnJsExtHandler;
    if (sink_ != nullptr) ++owner_.sinkCalls_;
  }
  ~TSinkCall() {
    if (sink_ == nullptr) return;
    std::lock_guard lock(owner_.sinkMutex_);
    if (--owner_.sinkCalls_ == 0) owner_.sinkIdle_.notify_all();
  }
  TSinkCall(const TSinkCall&) = delete;
  TSinkCall& operator=(const TSinkCall&) = delete;

  IMeetingConnSink* sink() const { return sink_; }

 private:
  const IConnectionHandler& owner_;
  IMeetingConnSink* sink_ = nullptr;
};

bool IConnectionHandler::dispatchJsonVal(Json::Value&& event) {
  TSinkCall call(*this);
  if (call.sink() == nullptr) {
    CLogger::logString(kLogError, fmt::format("{} No m_pConnJsExtHandler", "dispatchJsonVal"));
    return false;
  }
  return call.sink()->dispatchJson(std::move(event));
}

bool IConnectionHandler::dispatchVideoImage(const std::string& streamId, CSize size, TVideoFramePixels pixels) {
  TSinkCall call(*this);
  return call.sink() != nullptr && call.sink()->dispatchVideoImage(streamId, size, std::move(pixels));
}

bool IConnectionHandler::offlinePlayback() const {
  TSinkCall call(*this);
  return call.sink() != nullptr && call.sink()->offlinePlayback();
}

void IConnectionHandler::detachSink() {
  std::unique_lock lock(sinkMutex_);
  m_pConnJsExtHandler = nullptr;
  sinkIdle_.wait(lock, [this] { return sinkCalls_ == 0; });
}
