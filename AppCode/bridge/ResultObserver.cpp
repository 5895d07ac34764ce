#include "bridge/ResultObserver.h"

#include "app_base/Logger.h"
#include "bridge/AmfJsonUtils.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

using namespace zmp;

CResultObserver::CResultObserver(std::string responderId, IResultObserverResponseHandler* handler)
    : m_responderId(std::move(responderId)), m_handler(handler) {}

void CResultObserver::OnResult(zmp::ECommandResponse response, std::shared_ptr<zmp::IByteBuffer>&& result) {
  try {
    IResultObserverResponseHandler* handler = m_handler.load();
    if (handler == nullptr) {
      CLogger::logString(kLogInfo, fmt::format("{} late answer for responder {} dropped: its connection is closed",
                                               "OnResult", m_responderId));
      return;
    }
    // The handler may let go of this observer: nothing of it is used after the call.
    handler->onResultObserverResponse(m_responderId, response, CAmfJsonUtils::JSONFromIBuffer(result));
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} failed: {}", "OnResult", error.what()));
  }
}
