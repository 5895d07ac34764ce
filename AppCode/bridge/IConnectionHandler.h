// The page's handle on one media connection: routes the page's JSON commands by their `type`
// and carries events back to the page.
#pragma once

#include "bridge/IMeetingConnSink.h"

#include <json/json.h>

#include <memory>

class IMeetingConnSink;

// The kind of connection the page selected: "rtmp" or "websocket".
enum TConnectionType : int {
  kConnectionType_Rtmp = 0,
  kConnectionType_WebSocket = 1,
};

class IConnectionHandler {
 public:
  // A handler for "rtmp"; empty for any other type. The extension handler may be null.
  static std::unique_ptr<IConnectionHandler> createConnectionHandler(TConnectionType type,
                                                                     IMeetingConnSink* connJsExtHandler);

  virtual ~IConnectionHandler() = default;
  IConnectionHandler(const IConnectionHandler&) = delete;
  IConnectionHandler& operator=(const IConnectionHandler&) = delete;

  virtual TConnectionType connectionType() const = 0;
  virtual bool isLive() const = 0;
  virtual bool handleNetConnectionFunc(Json::Value&& command) = 0;
  virtual bool handleSharedObjectFunc(Json::Value&& command) = 0;
  virtual bool handleNetStreamFunc(Json::Value&& command) = 0;

  // "NCFunc", "SOFunc" or "NSFunc", compared whole; false for anything else, for a command that
  // is not an object and for one that fails. Renderer thread. Never throws.
  bool handleCommand(Json::Value&& command);
  // The extension handler's dispatchJson; false (and a log line) without one. Any thread.
  bool dispatchJsonVal(Json::Value&& event);
  // The extension handler's dispatchVideoImage; false without one. A stream's video thread.
  bool dispatchVideoImage(const std::string& streamId, CSize size, TVideoFramePixels pixels);

 protected:
  explicit IConnectionHandler(IMeetingConnSink* connJsExtHandler) : m_pConnJsExtHandler(connJsExtHandler) {}

 private:
  IMeetingConnSink* const m_pConnJsExtHandler;
};
