#pragma once

// The registry of one connection's shared objects, by name and storage type. It creates the
// client shared objects and finds the one an incoming message is meant for, but does not own
// them: an entry expires when the application lets its object go.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zmpcommon/iinterface.h"
#include "zmpcommon/url.h"
#include "zmpconnector/inetconnection.h"
#include "zmpconnector/isharedobject.h"
#include "zmpconnector/taskdispacher.h"

namespace zmp {

class ISharedObjectHost : public virtual IInterface {
 public:
  virtual std::shared_ptr<ISharedObject> CreateSharedObject(const std::string& name,
                                                            INetConnection::StorageType_t storage,
                                                            std::shared_ptr<ISharedObjectSink> sink, bool flag,
                                                            NsZmpConnector::CTaskDispacher* dispatcher) = 0;
  virtual bool DestroySharedObject(std::shared_ptr<ISharedObject> object) = 0;
  virtual std::shared_ptr<ISharedObject> GetSharedObject(const std::string& name,
                                                         INetConnection::StorageType_t storage) = 0;
  virtual std::vector<std::shared_ptr<ISharedObject>> GetSharedObjects() const = 0;
  virtual std::vector<std::shared_ptr<ISharedObject>> GetSharedObjectList(std::shared_ptr<IChannel> channel) = 0;
  virtual void NotifySOConnection(std::shared_ptr<ISharedObject> object, std::shared_ptr<IChannel> channel) = 0;
  virtual void NotifySODisconnection(std::shared_ptr<IChannel> channel) = 0;
};

class SharedObjectHost : public ISharedObjectHost, public std::enable_shared_from_this<SharedObjectHost> {
 public:
  explicit SharedObjectHost(Url url) : m_Url(std::move(url)) {}

  std::shared_ptr<ISharedObject> CreateSharedObject(const std::string& name, INetConnection::StorageType_t storage,
                                                    std::shared_ptr<ISharedObjectSink> sink, bool flag,
                                                    NsZmpConnector::CTaskDispacher* dispatcher) override;
  bool DestroySharedObject(std::shared_ptr<ISharedObject> object) override;
  std::shared_ptr<ISharedObject> GetSharedObject(const std::string& name,
                                                 INetConnection::StorageType_t storage) override;
  std::vector<std::shared_ptr<ISharedObject>> GetSharedObjects() const override;
  std::vector<std::shared_ptr<ISharedObject>> GetSharedObjectList(std::shared_ptr<IChannel> channel) override;
  void NotifySOConnection(std::shared_ptr<ISharedObject> object, std::shared_ptr<IChannel> channel) override;
  void NotifySODisconnection(std::shared_ptr<IChannel> channel) override;

 private:
  using Key = std::pair<std::string, INetConnection::StorageType_t>;

  // The application's threads create and destroy while the reader thread looks objects up.
  mutable std::mutex m_Mutex;
  std::map<Key, std::weak_ptr<ISharedObject>> m_Objects;
  Url m_Url;
  std::map<std::weak_ptr<IChannel>, std::vector<std::shared_ptr<ISharedObject>>,
           std::owner_less<std::weak_ptr<IChannel>>>
      m_ChannelObjects;
};

std::shared_ptr<SharedObjectHost> createSharedObjectHost(Url url);

}  // namespace zmp
