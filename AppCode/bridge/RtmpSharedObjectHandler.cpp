#include "bridge/RtmpSharedObjectHandler.h"

#include "app_base/Logger.h"
#include "bridge/AmfJsonUtils.h"
#include "bridge/CommandMembers.h"
#include "bridge/RtmpConnectionHandler.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

using namespace zmp;

namespace {
constexpr const char* kSharedObjectEvent = "SOSync";
constexpr const char* kChangeCode = "change";

// A slot's value as the page sees it: an argument object, left out when there is no value.
void addOldValue(Json::Value& change, const std::shared_ptr<zmp::IByteBuffer>& value) {
  if (value && value->Size() != 0) change["oldValue"] = CAmfJsonUtils::JSONFromIBuffer(value);
}
}  // namespace

CSharedObjectHandler::CSharedObjectHandler(std::string name, bool persistent, zmp::INetConnection* connection,
                                           CRtmpConnectionHandler* handler)
    : m_name(std::move(name)), m_persistent(persistent), m_connection(connection), m_handler(handler) {}

CSharedObjectHandler::~CSharedObjectHandler() {
  try {
    close();
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} {} failed: {}", "~CSharedObjectHandler", m_name, error.what()));
  }
}

bool CSharedObjectHandler::init() {
  if (m_connection == nullptr) return false;
  auto object = m_connection->createSharedObject(
      m_name, m_persistent ? zmp::INetConnection::kStorageType_Persistent : zmp::INetConnection::kStorageType_NonPersistent,
      shared_from_this());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sharedObject = std::move(object);
  return m_sharedObject != nullptr;
}

bool CSharedObjectHandler::connect() {
  auto object = sharedObject();
  return object && object->connect();
}

void CSharedObjectHandler::close() {
  std::shared_ptr<zmp::ISharedObject> object;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    object = std::move(m_sharedObject);
  }
  if (object) object->close();
  if (m_connection != nullptr) m_connection->destroySharedObject(object);
}

bool CSharedObjectHandler::handleCommand(Json::Value&& command) {
  const auto method = CCommandMembers::string(command, "method", "SOFunc");
  if (!method) return false;
  if (*method == "close") {
    close();
    return true;
  }
  if (*method == "connect") return connect();
  return false;
}

std::shared_ptr<zmp::ISharedObject> CSharedObjectHandler::sharedObject() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sharedObject;
}

Json::Value CSharedObjectHandler::event(const char* method) const {
  Json::Value out(Json::objectValue);
  out["type"] = kSharedObjectEvent;
  out["method"] = method;
  out["name"] = m_name;
  return out;
}

void CSharedObjectHandler::onStatus(std::string_view code, std::string_view level, std::string_view description,
                                    std::string_view details) {
  if (m_handler == nullptr) return;
  try {
    Json::Value out = event("onStatus");
    Json::Value& status = out["status"];
    status["code"] = std::string(code);
    status["type"] = std::string(level);
    status["description"] = std::string(description);
    status["details"] = std::string(details);
    m_handler->dispatchJsonVal(std::move(out));
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} {} failed: {}", "onStatus", m_name, error.what()));
  }
}

void CSharedObjectHandler::onData(std::string_view name, std::shared_ptr<zmp::IByteBuffer>&& args) {
  if (m_handler == nullptr) return;
  try {
    Json::Value out = event("onData");
    out["cmdString"] = std::string(name);
    out["params"] = CAmfJsonUtils::JSONFromIBuffer(args);
    m_handler->dispatchJsonVal(std::move(out));
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} {} failed: {}", "onData", m_name, error.what()));
  }
}

void CSharedObjectHandler::onSync(std::shared_ptr<zmp::TSyncInfoList> changes) {
  if (m_handler == nullptr) return;
  try {
    Json::Value out = event("onSync");
    if (changes && !changes->empty()) {
      Json::Value& list = out["changeList"] = Json::Value(Json::arrayValue);
      for (const auto& entry : *changes) {
        if (!entry) continue;
        Json::Value change(Json::objectValue);
        change["code"] = entry->m_Code;
        change["name"] = entry->m_Name;
        addOldValue(change, entry->m_Value);
        list.append(std::move(change));
      }
    } else if (m_persistent) {
      // An empty report of a persistent object: the page gets every slot it holds.
      Json::Value& list = out["changeList"] = Json::Value(Json::arrayValue);
      if (auto object = sharedObject()) {
        const std::uint32_t count = object->slotCount();
        for (std::uint32_t index = 0; index < count; ++index) {
          Json::Value change(Json::objectValue);
          change["code"] = kChangeCode;
          const std::string slot = object->slotName(index);
          change["name"] = slot;
          addOldValue(change, object->getProperty(slot));
          list.append(std::move(change));
        }
      }
    }
    m_handler->dispatchJsonVal(std::move(out));
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} {} failed: {}", "onSync", m_name, error.what()));
  }
}

void CSharedObjectHandler::onSync(const zmp::tagZCSyncInfo*) {}
