// One page stream bound to a stream of the RTMP library: the page's stream commands, the
// stream's events as page events, sending of published media, and receiving through
// CStreamHandlerBase.
#pragma once

#include "bridge/StreamHandlerBase.h"

#include "audio_base/Buffer.h"
#include "zmpconnector/inetconnection.h"
#include "zmpconnector/inetstream.h"

#include <json/json.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CNetStreamHandler : public zmp::INetStreamSink,
                          public CStreamHandlerBase,
                          public std::enable_shared_from_this<CNetStreamHandler> {
 public:
  // Neither pointer is owned; the connection handler empties its stream table before it lets the
  // connection go.
  CNetStreamHandler(const std::string& nsId, zmp::INetConnection* connection, IConnectionHandler* handler,
                    bool offlinePlayback);
  ~CNetStreamHandler() override;

  std::shared_ptr<zmp::IInterface> sharedPtr() override { return shared_from_this(); }

  // Creates the library's stream with this handler as its sink; the handler must be owned by a
  // shared pointer. True when a stream is held.
  bool init();
  bool close();
  // Ends both decoder threads for good. The connection handler calls it before it lets go of the
  // stream: the library may keep the handler a while longer, but no decoder thread then calls
  // back into a connection handler that is gone.
  void stopDecoding();
  // The page's "NSFunc" command; the result goes back to the page.
  bool handleCommand(Json::Value&& command);

  bool sendData(std::string_view name, const Json::Value& params);
  bool sendVideoData(const CBuffer<std::byte>& data, std::chrono::milliseconds timestamp);
  bool sendAudioData(const CBuffer<std::byte>& data, std::chrono::milliseconds timestamp);
  size_t getVideoQueueLen() const;
  size_t getAudioQueueLen() const;

  void onStatus(zmp::INetStream* stream, std::string_view code, std::string_view level, std::string_view description,
                std::string_view details) override;
  void onPlayStatus(zmp::INetStream* stream, std::string code, std::string level) override;
  void onData(zmp::INetStream* stream, std::string_view name, std::shared_ptr<zmp::IByteBuffer> values) override;
  void onMessage(zmp::INetStream* stream, zmp::TStreamTime timestamp, zmp::EMessageType type,
                 std::shared_ptr<zmp::IByteBuffer> payload) override;
  void onPublish(zmp::INetStream* stream, std::string name, std::string type) override;
  void onUnpublish(zmp::INetStream* stream) override;
  void onPlay(zmp::INetStream* stream, std::string name, double start, double length, bool reset,
              bool ignoreTimestamps) override;
  void onSeek(zmp::INetStream* stream, double offset) override;
  void onPause(zmp::INetStream* stream, bool pause, bool rawPaused) override;
  void onReceive(zmp::INetStream* stream, zmp::EMessageType type, bool enable) override;
  void onClose(zmp::INetStream* stream) override;
  void onStop(zmp::INetStream* stream) override;

 private:
  bool play(const Json::Value& command);
  bool sendMedia(const CBuffer<std::byte>& data, std::chrono::milliseconds timestamp, zmp::EMessageType type);
  std::shared_ptr<zmp::INetStream> stream() const;
  Json::Value event(const char* method) const;

  zmp::INetConnection* const connection_;
  mutable std::mutex streamMutex_;
  std::shared_ptr<zmp::INetStream> stream_;
  bool closed_ = false;
};
