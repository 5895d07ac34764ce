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

bool IConnectionHandler::dispatchJsonVal(Json::Value&& event) {
  if (m_pConnJsExtHandler == nullptr) {
    CLogger::logString(kLogError, fmt::format("{} No m_pConnJsExtHandler", "dispatchJsonVal"));
    return false;
  }
  return m_pConnJsExtHandler->dispatchJson(std::move(event));
}

bool IConnectionHandler::dispatchVideoImage(const std::string& streamId, CSize size, TVideoFramePixels pixels) {
  if (m_pConnJsExtHandler == nullptr) return false;
  return m_pConnJsExtHandler->dispatchVideoImage(streamId, size, std::move(pixels));
}
