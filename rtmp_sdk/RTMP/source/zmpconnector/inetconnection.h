#pragma once

// The client API of the RTMP library: a connection to one media server, created with
// createNetConnection, and the sink through which the application hears of it. Streams and
// shared objects are made through the connection (inetstream.h, isharedobject.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/exception.h"
#include "zmpcommon/iinterface.h"
#include "zmpconnector/amfencodingtype.h"
#include "zmpconnector/interpreter.h"
#include "zmpnetworkio/inetworkio.h"

namespace zmp {

class INetStream;
class INetStreamSink;
class ISharedObject;
class ISharedObjectSink;
class IRetValue;

// Generation of the sink interfaces the library calls. Starts as kApiVersion_2; nothing in the
// system changes it.
enum EApiVersion : std::int32_t {
  kApiVersion_1 = 0,
  kApiVersion_2 = 1,
};
extern std::atomic<EApiVersion> gApiVersion;

// Thrown by the default bodies of sink operations the application did not implement.
inline constexpr std::uint32_t kExceptionSinkNotImplemented = kExceptionCode_SinkNotImplemented;

// One status event of a connection.
struct StatusInfo {
  std::string code;
  std::string level;
  std::string description;
  // The server's version (connect response) or the host and port of a failed transport.
  std::string details;
  std::int32_t objectEncoding = 0;
  std::string appError;
  std::string appMessage;
  std::int32_t exCode = 0;
  std::string redirect;
  // The library's own failures only: why the connection could not be made, in a few words for
  // a person ("connection refused", "unknown host h"); empty when nothing more is known.
  std::string reason;
};

class INetConnection;

// Implemented by the application. Every callback but the "NetConnection.Connect.LocalClosed"
// status of close() runs on the connection's callback thread.
class INetConnectionSink : public virtual IInterface {
 public:
  // Older form; not called.
  virtual void onStatus(const INetConnection* connection, std::string_view code, std::string_view level,
                        std::string_view description, std::string_view details, std::string_view redirect);
  virtual void onStatus(const INetConnection* connection, StatusInfo info);
  // A method the server called on the client. When `reply` is set the server waits for an
  // answer, which may be given at once or later, from any thread.
  virtual void onCommand(const INetConnection* connection, std::string_view name,
                         std::shared_ptr<IByteBuffer>&& arguments, std::shared_ptr<IResultObserver> reply);
  // Older form, called instead of the one above only while gApiVersion is kApiVersion_1:
  // `reply` is set when the server waits for an answer, and is valid until the call returns.
  virtual void onCommand(const INetConnection* connection, std::string_view name,
                         std::shared_ptr<IByteBuffer>&& arguments, IRetValue* reply);
  // Not called by the library.
  virtual void OnNewStream(const INetConnection* connection, std::shared_ptr<INetStream> stream);
  // A shared-object message (type 19, or 16 with its leading byte) as the server sent it, for an
  // application that keeps its shared objects itself; true when it took the message, which the
  // library's own shared objects then never see.
  virtual bool onSharedObjectMessage(const INetConnection* /*connection*/, std::uint8_t /*type*/,
                                     const std::shared_ptr<IByteBuffer>& /*body*/) {
    return false;
  }
};

class INetConnection : public virtual IInterface {
 public:
  enum StorageType_t : std::int32_t {
    kStorageType_NonPersistent = 0,
    kStorageType_Persistent = 1,
  };
  using WriteBufferType_t = EWriteBufferType;

  // Calls a server method; the observer (held weakly: keep it alive) receives the answer on
  // the transport's reader thread. Without a channel the observer gets an "_error" response
  // with the status "NetConnection.Call.Failed" on the calling thread.
  virtual void call(std::string_view name, std::shared_ptr<IByteBuffer>&& arguments,
                    std::shared_ptr<IResultObserver> observer) = 0;
  virtual void close(bool discardMsgs) = 0;
  // Starts connecting; true when the transport connected. The outcome arrives as status.
  virtual bool connect(std::string_view url, std::shared_ptr<IByteBuffer>&& arguments, std::string proxyHost = {},
                       int proxyPort = 0, bool proxyFirst = false) = 0;
  // Not supported by the client.
  virtual void Listen() = 0;
  virtual bool addHeader(const std::string& key, const std::string& value) = 0;
  virtual std::string getURI() = 0;
  virtual void SetAudioProps(int codecs) = 0;
  virtual void SetVideoProps(int codecs) = 0;
  virtual void SetDwzUrl(std::string_view url) = 0;
  virtual bool isConnected() = 0;
  virtual std::shared_ptr<INetStream> createStream(std::shared_ptr<INetStreamSink> sink) = 0;
  virtual void destroyStream(std::shared_ptr<INetStream> stream) = 0;
  virtual std::shared_ptr<ISharedObject> createSharedObject(const std::string& name, StorageType_t storage,
                                                            std::shared_ptr<ISharedObjectSink> sink) = 0;
  virtual bool destroySharedObject(std::shared_ptr<ISharedObject> object) = 0;
  // Sends a shared-object message the application built itself (type 19, or 16 with its leading
  // byte) on message stream 0; false without a channel or for another type.
  virtual bool sendSharedObjectMessage(std::uint8_t /*type*/, std::shared_ptr<IByteBuffer> /*body*/) { return false; }
  virtual bool setObjectEncoding(EAmfEncodingType encoding) = 0;
  virtual EAmfEncodingType getObjectEncoding() { return m_ObjectEncoding.load(); }
  virtual void setOutputBufferSize(unsigned size, WriteBufferType_t type) = 0;
  virtual unsigned getOutputBufferSize(WriteBufferType_t type) = 0;
  virtual void disablePriorityQueues() = 0;
  virtual bool setSendTimeout(std::chrono::milliseconds timeout) = 0;
  virtual bool setKeepAliveTimeout(std::chrono::milliseconds timeout) = 0;
  virtual bool setNetworkInterface(const char* ip, const char* port) = 0;

 protected:
  // Written by the application's thread and by the reader thread (a server's connect success).
  std::atomic<EAmfEncodingType> m_ObjectEncoding{kAmfEncodingType_Amf3};
};

// The only way to obtain a connection; empty on failure. The sink may be null; the application
// keeps it alive for the connection's whole life, its destruction included.
std::shared_ptr<INetConnection> createNetConnection(INetConnectionSink* sink, EAmfEncodingType encoding);

}  // namespace zmp
