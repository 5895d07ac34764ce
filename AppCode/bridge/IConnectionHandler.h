// The page's handle on one media connection: routes the page's JSON commands by their `type`
// and carries events back to the page.
#pragma once

#include "audio_base/Buffer.h"
#include "bridge/IMeetingConnSink.h"

#include <json/json.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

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
  // The streams' players follow the system's default speaker.
  virtual void defaultSpeakerChanged() = 0;
  // Volume 0 to 100 for one stream, or for all when the id is empty.
  virtual bool setStreamVolume(const std::string& nsId, int volume) = 0;
  // Encoded media and data messages for a published stream; false for a stream not in the table.
  // Any thread.
  virtual bool sendVideoDataToStream(const std::string& nsId, const CBuffer<std::byte>& data,
                                     std::chrono::milliseconds time) = 0;
  virtual bool sendAudioDataToStream(const std::string& nsId, const CBuffer<std::byte>& data,
                                     std::chrono::milliseconds time) = 0;
  virtual bool sendCommandToStream(const std::string& nsId, const std::string& command, Json::Value&& params) = 0;
  // Per stream: the received audio's activity level (0 to 100), the buffered audio and video
  // messages, and the received audio packets decoded so far.
  virtual std::map<std::string, unsigned> audioActivityLevels() = 0;
  virtual std::map<std::string, std::pair<size_t, size_t>> bufferredAvCounts() = 0;
  virtual std::map<std::string, uint64_t> decodedAudioPackets() = 0;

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
