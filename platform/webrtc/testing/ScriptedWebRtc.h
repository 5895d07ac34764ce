// A scripted WebRTC client layer for unit tests: clients, channels and upstream connections that
// record what they are asked and change state only when the test says so, on a virtual clock.
// Handlers run on the test's thread, inside the call that raised the change.
#pragma once

#include "webrtc/WebRtcPlatform.h"
#include "webrtc/testing/VirtualScheduler.h"

#include <mutex>
#include <vector>

namespace webrtc::testing {

class ScriptedUpstreamConnection : public IUpstreamConnection {
 public:
  ScriptedUpstreamConnection(std::string id, std::shared_ptr<AudioStream> audio, std::shared_ptr<VideoStream> video,
                             std::string mediaId);
  std::string id() const override { return id_; }
  void setTag(std::string tag) override;
  std::string tag() const override;
  ConnectionState state() const override;
  bool remoteClosed() const override;
  void addOnStateChange(StateHandler handler) override;
  void addOnIceStateChange(IceStateHandler handler) override;
  // Raises new, initializing and connecting.
  Promise<void> open() override;
  // Raises closing and closed.
  Promise<void> close() override;
  Promise<std::string> getStats() override;

  // Raises a state to the handlers (the gateway's doing when `byServer`).
  void raise(ConnectionState state, bool byServer = false);
  void raiseIce(IceState state);
  void setStats(std::string json);
  const std::shared_ptr<AudioStream>& audio() const { return audio_; }
  const std::shared_ptr<VideoStream>& video() const { return video_; }
  const std::string& mediaId() const { return mediaId_; }
  int openCalls() const;
  int closeCalls() const;
  int statsCalls() const;

 private:
  const std::string id_;
  const std::shared_ptr<AudioStream> audio_;
  const std::shared_ptr<VideoStream> video_;
  const std::string mediaId_;
  mutable std::mutex mutex_;
  std::string tag_;
  ConnectionState state_ = ConnectionState::kNew;
  bool remoteClosed_ = false;
  std::vector<StateHandler> handlers_;
  std::vector<IceStateHandler> iceHandlers_;
  std::string stats_ = "{}";
  int openCalls_ = 0;
  int closeCalls_ = 0;
  int statsCalls_ = 0;
};

class ScriptedChannel : public IChannel {
 public:
  explicit ScriptedChannel(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }
  std::shared_ptr<IUpstreamConnection> createSfuUpstreamConnection(std::shared_ptr<AudioStream> audio,
                                                                   std::shared_ptr<VideoStream> video,
                                                                   std::string mediaId) override;
  std::vector<std::shared_ptr<ScriptedUpstreamConnection>> connections() const;
  std::shared_ptr<ScriptedUpstreamConnection> last() const;

 private:
  const std::string id_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<ScriptedUpstreamConnection>> connections_;
};

class ScriptedGatewayClient : public IGatewayClient {
 public:
  explicit ScriptedGatewayClient(ClientParameters parameters);
  void setUserAlias(std::string alias) override;
  void addOnStateChange(StateHandler handler) override;
  ClientState state() const override;
  Promise<Channels> registerClient(std::string token) override;
  Promise<void> unregister() override;

  // Settles the oldest waiting registration: granted with the client's channel, or refused.
  void grantRegistration();
  void refuseRegistration(std::string description);
  // Settles the waiting unregistration.
  void completeUnregistration();
  void failUnregistration(std::string description);
  // Raises a state as the gateway would (kUnregistered: the gateway dropped us).
  void raise(ClientState state);

  const ClientParameters& parameters() const { return parameters_; }
  std::string alias() const;
  std::vector<std::string> tokens() const;  // of every registration asked for
  int unregisterCalls() const;
  std::size_t waitingRegistrations() const;
  const std::shared_ptr<ScriptedChannel>& channel() const { return channel_; }

 private:
  const ClientParameters parameters_;
  const std::shared_ptr<ScriptedChannel> channel_;
  mutable std::mutex mutex_;
  std::string alias_;
  ClientState state_ = ClientState::kNew;
  std::vector<StateHandler> handlers_;
  std::vector<std::string> tokens_;
  std::vector<Promise<Channels>> waiting_;
  std::vector<Promise<void>> unregistering_;
  int unregisterCalls_ = 0;
};

class ScriptedWebRtcPlatform : public IWebRtcPlatform {
 public:
  std::shared_ptr<IGatewayClient> createClient(const ClientParameters& parameters) override;
  std::shared_ptr<IScheduler> scheduler() override { return scheduler_; }
  const std::shared_ptr<VirtualScheduler>& clock() const { return scheduler_; }
  std::vector<std::shared_ptr<ScriptedGatewayClient>> clients() const;
  std::shared_ptr<ScriptedGatewayClient> lastClient() const;

 private:
  const std::shared_ptr<VirtualScheduler> scheduler_ = std::make_shared<VirtualScheduler>();
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<ScriptedGatewayClient>> clients_;
};

}  // namespace webrtc::testing
