// Handler of the "MeetingConnection" extension: the page's media connection. The page picks the
// connection type, sends its connection, stream and shared-object commands, and registers a data
// handler for the connection's JSON events and an image handler for decoded video frames. Capture
// code hands encoded media for a published stream to it, which it forwards to the connection.
//
// Threads: Execute and the delivery tasks run on the renderer thread; JSON events come from the
// RTMP library's callback thread, frames from the streams' decoder threads, media from capture and
// encoder threads. The connection is shared with the forwarding calls for their duration, so that
// destroyConnection never frees it under them. Locks: connectionMutex_, statsMutex_ and
// queueMutex_ are never held together, nor while the page or the connection is called.
#pragma once

#include "extensions/ExtensionHost.h"
#include "extensions/JsCallback.h"
#include "extensions/JsExtHandler.h"

#include "audio_base/Buffer.h"
#include "bridge/IConnectionHandler.h"
#include "bridge/IMeetingConnSink.h"

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CMeetingConnJsExtHandler : public CJsExtHandler, public IMeetingConnSink {
 public:
  // A new platform handler (the factory lives with the platform subclass).
  static CMeetingConnJsExtHandler* createMeetingConnJsExtHandler(IExtensionHost* app);

  // Statistics of dropped frames are written at most this often, while frames arrive.
  static constexpr std::chrono::seconds kFrameStatsInterval{5};

  // The text forms of the connection types; empty for any other value.
  static std::string connectionTypeText(TConnectionType type);

  // IMeetingConnSink. Any thread.
  bool dispatchJson(Json::Value&& event) override;
  bool dispatchVideoImage(const std::string& streamId, CSize size, TVideoFramePixels pixels) override;
  TProxyResolver proxyResolver() override;
  bool dumpAudioHistogram() const override;

  // Encoded media and data for a published stream, from capture and encoder threads; false
  // without a connection.
  bool sendVideoDataToStream(const std::string& streamId, const CBuffer<std::byte>& data, std::chrono::milliseconds time);
  bool sendAudioDataToStream(const std::string& streamId, const CBuffer<std::byte>& data, std::chrono::milliseconds time);
  bool sendCommandToStream(const std::string& streamId, const std::string& command, Json::Value&& params);
  void defaultSpeakerChanged();

  // What went through this handler since it was made: media forwarded to the connection and taken
  // by it, frames handed to the page, and received audio packets decoded by the current
  // connection's streams.
  struct TMediaCounts {
    uint64_t videoSent = 0;
    uint64_t audioSent = 0;
    uint64_t framesDelivered = 0;
    uint64_t audioReceived = 0;
  };
  TMediaCounts mediaCounts() const;

  void setOfflineRecording(bool on) { offlineRecording_ = on; }
  bool offlineRecording() const { return offlineRecording_; }

 protected:
  explicit CMeetingConnJsExtHandler(IExtensionHost* app);
  ~CMeetingConnJsExtHandler() override;

  virtual void startMonitoringProcess() = 0;
  virtual void stopMonitoringProcess() = 0;

 private:
  struct TImageData {
    std::string streamId;
    CSize size;
    TVideoFramePixels buffer;
  };

  // Rides with a delivery task; when the task is released without having run, the queue is given
  // up.
  struct TDeliveryToken {
    explicit TDeliveryToken(CMeetingConnJsExtHandler* handler) : handler(handler) {}
    ~TDeliveryToken();
    CMeetingConnJsExtHandler* const handler;
    bool ran = false;
  };

  void addFunctions();
  std::shared_ptr<IConnectionHandler> connection() const;
  // Renderer thread.
  void deliverFrames();
  void abandonDelivery();
  // Frames taken from the queue that never reach the page; their streams may queue again.
  void discardFrames(std::vector<TImageData>&& frames);
  std::shared_ptr<std::atomic<bool>> pendingFlag(const std::string& streamId);
  void countDropped(const std::string& streamId);
  void writeFrameStatsIfDue();

  IExtensionHost* const app_;
  const std::vector<TConnectionType> supportedTypeList_{kConnectionType_Rtmp, kConnectionType_WebSocket};
  TConnectionType nextConnectionType_ = kConnectionType_Rtmp;

  mutable std::mutex connectionMutex_;
  std::shared_ptr<IConnectionHandler> connection_;

  std::mutex statsMutex_;
  // Entries are added on a stream's first frame and kept: one per stream ever played.
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> framePending_;
  std::map<std::string, uint64_t> framesDropped_;
  std::optional<std::chrono::steady_clock::time_point> lastStatsTime_;

  std::mutex queueMutex_;
  std::vector<TImageData> frameQueue_;
  std::atomic<bool> drainScheduled_{false};

  TJsCallback dataHandler_;
  TJsCallback imageHandler_;

  std::atomic<uint64_t> videoSent_{0};
  std::atomic<uint64_t> audioSent_{0};
  std::atomic<uint64_t> framesDelivered_{0};
  bool offlineRecording_ = false;

 public:
  // Reference counting as IMPLEMENT_REFCOUNTING gives it, but the last release closes the
  // connection before the handler is destroyed: the connection's threads call the handler until
  // then, and must never find it half destroyed.
  void AddRef() const override { refCount_.AddRef(); }
  bool Release() const override;
  bool HasOneRef() const override { return refCount_.HasOneRef(); }
  bool HasAtLeastOneRef() const override { return refCount_.HasAtLeastOneRef(); }

 private:
  // Detaches the connection from this handler (waiting for its calls in progress) and drops it.
  void closeConnection();

  CefRefCount refCount_;
};
