#pragma once

// Remote shared objects: a named table of slots that the server keeps in step for every client
// that uses it. The application uses ISharedObject and hears of changes through its
// ISharedObjectSink; the connection drives the object through IClientSideSharedObject.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/iinterface.h"
#include "zmpconnector/commandformat.h"

namespace zmp {

class IChannel;

// One entry of a synchronisation report.
class SyncInfo {
 public:
  SyncInfo(std::string code, std::string name, std::shared_ptr<IByteBuffer> value)
      : m_Code(std::move(code)), m_Name(std::move(name)), m_Value(std::move(value)) {}

  // "change", "reject", "success", "delete" or "clear".
  std::string m_Code;
  // Empty for "clear".
  std::string m_Name;
  // The server's value for "change" and "reject"; empty otherwise.
  std::shared_ptr<IByteBuffer> m_Value;
};

using TSyncInfoList = std::vector<std::shared_ptr<SyncInfo>>;

// The record form of one report entry; valid until the sink's onSync call has returned.
struct tagZCSyncInfo {
  const char* code;
  const char* name;
  const std::byte* value;
  std::uint32_t valueLength;
};

// Implemented by the application; callbacks run on the connection's callback thread.
class ISharedObjectSink : public virtual IInterface {
 public:
  virtual void onStatus(std::string_view code, std::string_view level, std::string_view description,
                        std::string_view details);
  virtual void onData(std::string_view name, std::shared_ptr<IByteBuffer>&& args);
  virtual void onSync(std::shared_ptr<TSyncInfoList> list);
  virtual void onSync(const tagZCSyncInfo* record);
};

class ISharedObject : public virtual IInterface {
 public:
  // Sends the use request; false while detached from a connection.
  virtual bool connect() = 0;
  // The slot's value buffer itself; empty when the slot is unknown or has no value.
  virtual std::shared_ptr<IByteBuffer> getProperty(const std::string& name) = 0;
  // `value` holds one AMF0 value; an empty buffer or AMF0 null removes the slot.
  virtual bool setProperty(const std::string& name, std::shared_ptr<IByteBuffer>&& value) = 0;
  // Sends a message to every user of the object; `args` holds encoded AMF0 values.
  virtual bool send(const std::string& handlerName, std::shared_ptr<IByteBuffer>&& args) = 0;
  virtual void close() = 0;
  virtual void clear() = 0;
  virtual void setSink(std::weak_ptr<ISharedObjectSink> sink) = 0;
  virtual std::uint32_t slotCount() const = 0;
  virtual std::string slotName(std::uint32_t position) const = 0;
};

class IClientSideSharedObject : public ISharedObject {
 public:
  virtual void OnMessage(std::shared_ptr<ContainerCommand>&& command) = 0;
  // Null detaches the object; nothing is sent.
  virtual void SetChannel(IChannel* channel) = 0;
};

}  // namespace zmp
