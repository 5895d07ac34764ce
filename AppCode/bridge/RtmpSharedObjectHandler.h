// The page's handle on one remote shared object of the RTMP connection: creates, connects and
// closes the library's shared object on the page's "SOFunc" commands and turns its callbacks into
// "SOSync" events for the page.
#pragma once

#include "zmpconnector/inetconnection.h"
#include "zmpconnector/isharedobject.h"

#include <json/json.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CRtmpConnectionHandler;

class CSharedObjectHandler : public zmp::ISharedObjectSink, public std::enable_shared_from_this<CSharedObjectHandler> {
 public:
  // Neither pointer is owned; both outlive the handler (the connection handler empties its
  // table before it lets the connection go).
  CSharedObjectHandler(std::string name, bool persistent, zmp::INetConnection* connection, CRtmpConnectionHandler* handler);
  ~CSharedObjectHandler() override;
  CSharedObjectHandler(const CSharedObjectHandler&) = delete;
  CSharedObjectHandler& operator=(const CSharedObjectHandler&) = delete;

  // Creates the library's shared object, with this handler as its sink; true when one exists.
  // The handler must be owned by a shared pointer.
  bool init();
  bool connect();
  // Closes the shared object and removes it from the connection; the handler stays usable for
  // "close" only.
  void close();
  // "connect" or "close"; false for anything else.
  bool handleCommand(Json::Value&& command);

  const std::string& name() const { return m_name; }

  // Library callbacks, on the connection's callback thread.
  void onStatus(std::string_view code, std::string_view level, std::string_view description,
                std::string_view details) override;
  void onData(std::string_view name, std::shared_ptr<zmp::IByteBuffer>&& args) override;
  void onSync(std::shared_ptr<zmp::TSyncInfoList> changes) override;
  void onSync(const zmp::tagZCSyncInfo* record) override;

 private:
  std::shared_ptr<zmp::ISharedObject> sharedObject() const;
  Json::Value event(const char* method) const;

  const std::string m_name;
  const bool m_persistent;
  // Guards the shared-object pointer, which the page's commands replace while callbacks read it.
  mutable std::mutex m_mutex;
  std::shared_ptr<zmp::ISharedObject> m_sharedObject;
  zmp::INetConnection* const m_connection;
  CRtmpConnectionHandler* const m_handler;
};
