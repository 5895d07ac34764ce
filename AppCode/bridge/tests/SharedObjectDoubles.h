// Recording doubles of the library's connection and shared object, for the shared-object
// handler's tests: they keep what they are asked and answer what the test sets.
#pragma once

#include "zmpconnector/inetconnection.h"
#include "zmpconnector/isharedobject.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace zmp;

class CFakeSharedObject : public ISharedObject {
 public:
  bool connect() override {
    ++connects;
    return connectAnswer;
  }
  std::shared_ptr<IByteBuffer> getProperty(const std::string& name) override {
    const auto found = slots.find(name);
    return found != slots.end() ? found->second : nullptr;
  }
  bool setProperty(const std::string&, std::shared_ptr<IByteBuffer>&&) override { return false; }
  bool send(const std::string&, std::shared_ptr<IByteBuffer>&&) override { return false; }
  void close() override { ++closes; }
  void clear() override {}
  void setSink(std::weak_ptr<ISharedObjectSink>) override {}
  std::uint32_t slotCount() const override { return static_cast<std::uint32_t>(slots.size()); }
  std::string slotName(std::uint32_t position) const override {
    auto it = slots.begin();
    std::advance(it, position);
    return it->first;
  }

  bool connectAnswer = true;
  int connects = 0;
  int closes = 0;
  std::map<std::string, std::shared_ptr<IByteBuffer>> slots;
};

class CFakeConnection : public INetConnection {
 public:
  struct Created {
    std::string name;
    StorageType_t storage;
    std::weak_ptr<ISharedObjectSink> sink;
  };

  std::shared_ptr<ISharedObject> createSharedObject(const std::string& name, StorageType_t storage,
                                                    std::shared_ptr<ISharedObjectSink> sink) override {
    created.push_back({name, storage, sink});
    return nextObject;
  }
  bool destroySharedObject(std::shared_ptr<ISharedObject> object) override {
    destroyed.push_back(std::move(object));
    return true;
  }

  void call(std::string_view, std::shared_ptr<IByteBuffer>&&, std::shared_ptr<IResultObserver>) override {}
  void close(bool) override {}
  bool connect(std::string_view, std::shared_ptr<IByteBuffer>&&, std::string, int, bool) override { return false; }
  void Listen() override {}
  bool addHeader(const std::string&, const std::string&) override { return false; }
  std::string getURI() override { return {}; }
  void SetAudioProps(int) override {}
  void SetVideoProps(int) override {}
  void SetDwzUrl(std::string_view) override {}
  bool isConnected() override { return true; }
  std::shared_ptr<INetStream> createStream(std::shared_ptr<INetStreamSink>) override { return nullptr; }
  void destroyStream(std::shared_ptr<INetStream>) override {}
  bool setObjectEncoding(EAmfEncodingType) override { return false; }
  void setOutputBufferSize(unsigned, WriteBufferType_t) override {}
  unsigned getOutputBufferSize(WriteBufferType_t) override { return 0; }
  void disablePriorityQueues() override {}
  bool setSendTimeout(std::chrono::milliseconds) override { return false; }
  bool setKeepAliveTimeout(std::chrono::milliseconds) override { return false; }
  bool setNetworkInterface(const char*, const char*) override { return false; }

  std::shared_ptr<CFakeSharedObject> nextObject = std::make_shared<CFakeSharedObject>();
  std::vector<Created> created;
  std::vector<std::shared_ptr<ISharedObject>> destroyed;
};
