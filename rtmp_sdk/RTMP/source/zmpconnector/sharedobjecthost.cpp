#include "zmpconnector/sharedobjecthost.h"

#include "zmpconnector/clientsharedobject.h"

namespace zmp {

std::shared_ptr<SharedObjectHost> createSharedObjectHost(Url url) {
  return std::make_shared<SharedObjectHost>(std::move(url));
}

std::shared_ptr<ISharedObject> SharedObjectHost::CreateSharedObject(const std::string& name,
                                                                    INetConnection::StorageType_t storage,
                                                                    std::shared_ptr<ISharedObjectSink> sink, bool flag,
                                                                    NsZmpConnector::CTaskDispacher* dispatcher) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  const Key key(name, storage);
  auto found = m_Objects.find(key);
  if (found != m_Objects.end() && !found->second.expired()) return nullptr;
  if (flag) return nullptr;
  auto object = std::make_shared<ClientSharedObject>(name, storage, sink, dispatcher);
  m_Objects[key] = object;
  return object;
}

bool SharedObjectHost::DestroySharedObject(std::shared_ptr<ISharedObject> object) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  for (auto it = m_Objects.begin(); it != m_Objects.end(); ++it) {
    auto live = it->second.lock();
    if (live && live == object) {
      m_Objects.erase(it);
      return true;
    }
  }
  return false;
}

std::shared_ptr<ISharedObject> SharedObjectHost::GetSharedObject(const std::string& name,
                                                                 INetConnection::StorageType_t storage) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  auto found = m_Objects.find(Key(name, storage));
  if (found == m_Objects.end()) return nullptr;
  return found->second.lock();
}

std::vector<std::shared_ptr<ISharedObject>> SharedObjectHost::GetSharedObjects() const {
  std::lock_guard<std::mutex> guard(m_Mutex);
  std::vector<std::shared_ptr<ISharedObject>> live;
  for (const auto& entry : m_Objects) {
    if (auto object = entry.second.lock()) live.push_back(std::move(object));
  }
  return live;
}

std::vector<std::shared_ptr<ISharedObject>> SharedObjectHost::GetSharedObjectList(std::shared_ptr<IChannel> channel) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  auto found = m_ChannelObjects.find(channel);
  if (found == m_ChannelObjects.end()) return {};
  return found->second;
}

void SharedObjectHost::NotifySOConnection(std::shared_ptr<ISharedObject> object, std::shared_ptr<IChannel> channel) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  m_ChannelObjects[channel].push_back(std::move(object));
}

void SharedObjectHost::NotifySODisconnection(std::shared_ptr<IChannel> channel) {
  std::vector<std::shared_ptr<ISharedObject>> released;
  {
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto found = m_ChannelObjects.find(channel);
    if (found == m_ChannelObjects.end()) return;
    released = std::move(found->second);
    m_ChannelObjects.erase(found);
  }
  // The objects may send a release as they go; not under the registry's lock.
}

}  // namespace zmp
