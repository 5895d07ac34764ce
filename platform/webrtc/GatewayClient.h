// The client of a WebRTC media gateway (SFU): registration with its channels, and upstream
// connections that publish an audio and a video stream. Handlers run on the package's threads,
// never under a lock of the package.
#pragma once

#include "webrtc/MediaTrack.h"
#include "webrtc/Promise.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace webrtc {

enum class ClientState { kNew = 1, kRegistering = 2, kRegistered = 3, kUnregistering = 4, kUnregistered = 5 };

enum class ConnectionState {
  kNew = 1,
  kInitializing = 2,
  kConnecting = 3,
  kConnected = 4,
  kFailing = 5,
  kFailed = 6,
  kClosing = 7,
  kClosed = 8,
};

enum class IceState { kNew = 1, kChecking = 2, kConnected = 3, kCompleted = 4, kFailed = 5, kDisconnected = 6, kClosed = 7 };

const char* stateName(ConnectionState state);

class IUpstreamConnection {
 public:
  using StateHandler = std::function<void(ConnectionState)>;
  using IceStateHandler = std::function<void(IceState)>;
  virtual ~IUpstreamConnection() = default;
  virtual std::string id() const = 0;
  virtual void setTag(std::string tag) = 0;
  virtual std::string tag() const = 0;
  virtual ConnectionState state() const = 0;
  // True once the gateway, not this client, ended the connection.
  virtual bool remoteClosed() const = 0;
  virtual void addOnStateChange(StateHandler handler) = 0;
  virtual void addOnIceStateChange(IceStateHandler handler) = 0;
  // Resolves when connected; rejects when the connection fails before.
  virtual Promise<void> open() = 0;
  virtual Promise<void> close() = 0;
  // Statistics as JSON text.
  virtual Promise<std::string> getStats() = 0;
};

class IChannel {
 public:
  virtual ~IChannel() = default;
  virtual std::string id() const = 0;
  // Either stream may be absent. The connection is new until opened.
  virtual std::shared_ptr<IUpstreamConnection> createSfuUpstreamConnection(std::shared_ptr<AudioStream> audio,
                                                                           std::shared_ptr<VideoStream> video,
                                                                           std::string mediaId) = 0;
};

struct ClientParameters {
  std::string gatewayUrl;
  std::string applicationId;
  std::string userId;
  std::string deviceId;
  std::string clientId;
};

class IGatewayClient {
 public:
  using StateHandler = std::function<void(ClientState)>;
  using Channels = std::vector<std::shared_ptr<IChannel>>;
  virtual ~IGatewayClient() = default;
  virtual void setUserAlias(std::string alias) = 0;
  virtual void addOnStateChange(StateHandler handler) = 0;
  virtual ClientState state() const = 0;
  // Registers with the token; again after an unregistration. Resolves with the granted channels.
  virtual Promise<Channels> registerClient(std::string token) = 0;
  virtual Promise<void> unregister() = 0;
};

}  // namespace webrtc
