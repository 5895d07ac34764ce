// The page's handle on one media connection: routes the page's JSON commands by their `type`
// and carries events back to the page.
#pragma once

#include "bridge/IMeetingConnSink.h"

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
  // Per-stream operations by the page's stream id; false (or 0) for a stream not in the table.
  // Any thread.
  virtual void defaultSpeakerChanged() = 0;
  // An empty id sets every stream's volume, and the volume of streams made later.
  virtual bool setStreamVolume(const std::string& nsId, int volume) = 0;
  virtual bool sendVideoDataToStream(const std::string& nsId, const CBuffer<std::byte>& data,
                                     std::chrono::milliseconds time) = 0;
  virtual bool sendAudioDataToStream(const std::string& nsId, const CBuffer<std::byte>& data,
                                     std::chrono::milliseconds time) = 0;
  virtual bool sendCommandToStream(const std::string& nsId, const std::string& command, Json::Value&& params) = 0;
  virtual int getPendingVideoMessages(const std::string& nsId) const = 0;
  virtual int getPendingAudioMessages(const std::string& nsId) const = 0;

  // Statistics of every open stream, by its id.
  using TGapHistogram = std::map<std::chrono::milliseconds, uint64_t>;
  using TPacketTimes = std::vector<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>>;
  virtual std::map<std::string, unsigned> audioActivityLevels() const = 0;
  virtual std::map<std::string, std::pair<size_t, size_t>> bufferredAvCounts() const = 0;
  virtual std::map<std::string, std::pair<TGapHistogram, TGapHistogram>> getStreamAudioPacketTimeMaps() const = 0;
  virtual std::map<std::string, TPacketTimes> getStreamAudioPacketTimes() const = 0;
  // The received audio packets decoded so far.
  virtual std::map<std::string, uint64_t> decodedAudioPackets() const = 0;

  // "NCFunc", "SOFunc" or "NSFunc", compared whole; false for anything else, for a command that
  // is not an object and for one that fails. Renderer thread. Never throws.
  bool handleCommand(Json::Value&& command);
  // The extension handler's dispatchJson; false (and a log line) without one. Any thread.
  bool dispatchJsonVal(Json::Value&& event);
  // The extension handler's dispatchVideoImage; false without one. A stream's video thread.
  bool dispatchVideoImage(const std::string& streamId, CSize size, TVideoFramePixels pixels);
  // Ends the calls to the extension handler: when it returns, none is running and none is made
  // again (the connection's threads may outlive the handler). The extension handler calls it
  // before it goes, never from within one of its calls. Any thread.
  void detachSink();

 protected:
  explicit IConnectionHandler(IMeetingConnSink* connJsExtHandler) : m_pConnJsExtHandler(connJsExtHandler) {}
  // Whether the page is an offline playback of a recording, as the extension handler says.
  bool offlinePlayback() const;

 private:
  // A call to the extension handler in progress, counted so that detachSink can wait for it; it
  // holds no lock while the handler runs. Empty once the handler is detached.
  class TSinkCall;

  mutable std::mutex sinkMutex_;
  mutable std::condition_variable sinkIdle_;
  IMeetingConnSink* m_pConnJsExtHandler;  // null once detached
  mutable int sinkCalls_ = 0;
};
