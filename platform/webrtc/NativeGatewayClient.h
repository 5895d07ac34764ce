// The real gateway client: registration and the upstreams' offers and answers over the signalling
// socket (SignallingMessages.h). A lost socket or an unregistration by the gateway makes the
// client unregistered and fails its upstreams; what to retry is its owner's choice.
#pragma once

#include "webrtc/GatewayClient.h"
#include "webrtc/Scheduler.h"
#include "webrtc/SignallingMessages.h"

#include <map>
#include <memory>
#include <mutex>

namespace webrtc {

class SignallingChannel;
class NativeUpstreamConnection;

struct NativeOptions {
  // ICE candidates only on these addresses; empty: every interface.
  std::vector<std::string> localAddresses;
  std::int64_t requestTimeoutMs = 10000;
};

class NativeGatewayClient : public IGatewayClient, public std::enable_shared_from_this<NativeGatewayClient> {
 public:
  using Reply = std::function<void(const signalling::Incoming* message, const std::string& error)>;

  static std::shared_ptr<NativeGatewayClient> create(ClientParameters parameters, NativeOptions options,
                                                     std::shared_ptr<IScheduler> scheduler);
  ~NativeGatewayClient() override;

  void setUserAlias(std::string alias) override;
  void addOnStateChange(StateHandler handler) override;
  ClientState state() const override;
  Promise<Channels> registerClient(std::string token) override;
  Promise<void> unregister() override;

  // For the upstreams.
  void openUpstream(const std::string& channelId, const std::string& connectionId, const std::string& mediaId,
                    const std::string& sdp, Reply reply);
  void closeUpstream(const std::string& connectionId);
  void watch(const std::string& connectionId, const std::shared_ptr<NativeUpstreamConnection>& connection);
  const NativeOptions& options() const { return options_; }
  const std::shared_ptr<IScheduler>& scheduler() const { return scheduler_; }

 private:
  NativeGatewayClient(ClientParameters parameters, NativeOptions options, std::shared_ptr<IScheduler> scheduler);
  void setState(ClientState state);
  // Sends a request with a fresh id; the reply (or a time-out or loss) reaches `reply` once.
  void request(const std::function<std::string(std::uint64_t)>& make, Reply reply);
  void onMessage(const std::string& text);
  void onLost(const std::string& reason);
  void failAll(const std::string& why);
  void sendRegistration(const std::string& token, Promise<Channels> result);

  const ClientParameters parameters_;
  const NativeOptions options_;
  const std::shared_ptr<IScheduler> scheduler_;
  mutable std::mutex mutex_;
  std::string alias_;
  ClientState state_ = ClientState::kNew;
  std::vector<StateHandler> handlers_;
  std::shared_ptr<SignallingChannel> socket_;
  bool socketReady_ = false;
  std::uint64_t nextId_ = 1;
  struct Pending {
    Reply reply;
    IScheduler::TaskId timeout = 0;
  };
  std::map<std::uint64_t, Pending> pending_;
  std::map<std::string, std::weak_ptr<NativeUpstreamConnection>> upstreams_;
};

}  // namespace webrtc
