#include "webrtc/NativeGatewayClient.h"

#include "webrtc/Log.h"
#include "webrtc/NativeUpstreamConnection.h"
#include "webrtc/SignallingChannel.h"

namespace webrtc {
namespace {

class NativeChannel : public IChannel {
 public:
  NativeChannel(std::string id, std::weak_ptr<NativeGatewayClient> client) : id_(std::move(id)), client_(std::move(client)) {}
  std::string id() const override { return id_; }
  std::shared_ptr<IUpstreamConnection> createSfuUpstreamConnection(std::shared_ptr<AudioStream> audio,
                                                                   std::shared_ptr<VideoStream> video,
                                                                   std::string mediaId) override {
    auto client = client_.lock();
    if (!client) return nullptr;
    auto connection = NativeUpstreamConnection::create(client, id_, std::move(audio), std::move(video), std::move(mediaId));
    client->watch(connection->id(), connection);
    return connection;
  }

 private:
  const std::string id_;
  const std::weak_ptr<NativeGatewayClient> client_;
};

}  // namespace

std::shared_ptr<NativeGatewayClient> NativeGatewayClient::create(ClientParameters parameters, NativeOptions options,
                                                                 std::shared_ptr<IScheduler> scheduler) {
  return std::shared_ptr<NativeGatewayClient>(
      new NativeGatewayClient(std::move(parameters), std::move(options), std::move(scheduler)));
}

NativeGatewayClient::NativeGatewayClient(ClientParameters parameters, NativeOptions options,
                                         std::shared_ptr<IScheduler> scheduler)
    : parameters_(std::move(parameters)), options_(std::move(options)), scheduler_(std::move(scheduler)) {}

NativeGatewayClient::~NativeGatewayClient() {
  std::lock_guard lock(mutex_);
  for (auto& [id, pending] : pending_) scheduler_->cancel(pending.timeout);
}

void NativeGatewayClient::setUserAlias(std::string alias) {
  std::lock_guard lock(mutex_);
  alias_ = std::move(alias);
}

void NativeGatewayClient::addOnStateChange(StateHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

ClientState NativeGatewayClient::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void NativeGatewayClient::setState(ClientState state) {
  std::vector<StateHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    if (state_ == state) return;
    state_ = state;
    handlers = handlers_;
  }
  for (auto& handler : handlers) handler(state);
}

Promise<IGatewayClient::Channels> NativeGatewayClient::registerClient(std::string token) {
  Promise<Channels> result;
  setState(ClientState::kRegistering);
  std::shared_ptr<SignallingChannel> socket;
  {
    std::lock_guard lock(mutex_);
    if (socket_ && socketReady_) {
      socket = socket_;
    } else if (!socket_) {
      std::weak_ptr<NativeGatewayClient> weak = weak_from_this();
      socket_ = std::make_shared<SignallingChannel>(SignallingChannel::Handlers{
          [weak](std::string text) {
            if (auto self = weak.lock()) self->onMessage(text);
          },
          [weak](std::string reason) {
            if (auto self = weak.lock()) self->onLost(reason);
          }});
      socket_->connect(parameters_.gatewayUrl, [weak, token, result](std::string error) {
        auto self = weak.lock();
        if (!self) return;
        if (!error.empty()) {
          self->onLost(error);
          result.reject({"cannot reach the gateway: " + error});
          return;
        }
        {
          std::lock_guard lock(self->mutex_);
          self->socketReady_ = true;
        }
        self->sendRegistration(token, result);
      });
      return result;
    }
  }
  if (socket) {
    sendRegistration(token, result);
  } else {
    result.reject({"the gateway connection is still being made"});
  }
  return result;
}

void NativeGatewayClient::sendRegistration(const std::string& token, Promise<Channels> result) {
  std::string alias;
  {
    std::lock_guard lock(mutex_);
    alias = alias_;
  }
  std::weak_ptr<NativeGatewayClient> weak = weak_from_this();
  request(
      [this, token, alias](std::uint64_t id) {
        signalling::RegisterRequest m;
        m.id = id;
        m.applicationId = parameters_.applicationId;
        m.userId = parameters_.userId;
        m.deviceId = parameters_.deviceId;
        m.clientId = parameters_.clientId;
        m.alias = alias;
        m.token = token;
        return signalling::toJson(m);
      },
      [weak, result](const signalling::Incoming* message, const std::string& error) {
        auto self = weak.lock();
        if (!self) return;
        if (const auto* registered = message ? std::get_if<signalling::Registered>(message) : nullptr) {
          Channels channels;
          for (const auto& id : registered->channels) channels.push_back(std::make_shared<NativeChannel>(id, weak));
          self->setState(ClientState::kRegistered);
          result.resolve(channels);
          return;
        }
        std::string why = error;
        if (const auto* refused = message ? std::get_if<signalling::ErrorReply>(message) : nullptr) {
          why = refused->description;
        } else if (why.empty()) {
          why = "unexpected reply to register";
        }
        self->setState(ClientState::kUnregistered);
        result.reject({why});
      });
}

Promise<void> NativeGatewayClient::unregister() {
  Promise<void> result;
  if (state() != ClientState::kRegistered) {
    setState(ClientState::kUnregistered);
    result.resolve();
    return result;
  }
  setState(ClientState::kUnregistering);
  std::weak_ptr<NativeGatewayClient> weak = weak_from_this();
  request(
      [](std::uint64_t id) { return signalling::toJson(signalling::UnregisterRequest{id}); },
      [weak, result](const signalling::Incoming* message, const std::string& error) {
        auto self = weak.lock();
        if (!self) return;
        self->setState(ClientState::kUnregistered);
        if (message && std::holds_alternative<signalling::Unregistered>(*message)) {
          result.resolve();
        } else {
          result.reject({error.empty() ? "the gateway refused to unregister" : error});
        }
      });
  return result;
}

void NativeGatewayClient::openUpstream(const std::string& channelId, const std::string& connectionId,
                                       const std::string& mediaId, const std::string& sdp, Reply reply) {
  request(
      [=](std::uint64_t id) {
        return signalling::toJson(signalling::OpenUpstreamRequest{id, channelId, connectionId, mediaId, sdp});
      },
      std::move(reply));
}

void NativeGatewayClient::closeUpstream(const std::string& connectionId) {
  {
    std::lock_guard lock(mutex_);
    upstreams_.erase(connectionId);
  }
  request([=](std::uint64_t id) { return signalling::toJson(signalling::CloseUpstreamRequest{id, connectionId}); },
          [](const signalling::Incoming*, const std::string&) {});
}

void NativeGatewayClient::watch(const std::string& connectionId,
                                const std::shared_ptr<NativeUpstreamConnection>& connection) {
  std::lock_guard lock(mutex_);
  upstreams_[connectionId] = connection;
}

void NativeGatewayClient::request(const std::function<std::string(std::uint64_t)>& make, Reply reply) {
  std::shared_ptr<SignallingChannel> socket;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (socket_ && socketReady_) {
      socket = socket_;
      id = nextId_++;
      std::weak_ptr<NativeGatewayClient> weak = weak_from_this();
      const auto timeout = scheduler_->schedule(options_.requestTimeoutMs, [weak, id] {
        auto self = weak.lock();
        if (!self) return;
        Reply late;
        {
          std::lock_guard lock(self->mutex_);
          auto it = self->pending_.find(id);
          if (it == self->pending_.end()) return;
          late = std::move(it->second.reply);
          self->pending_.erase(it);
        }
        late(nullptr, "the gateway did not answer in time");
      });
      pending_[id] = {std::move(reply), timeout};
    }
  }
  if (!socket) {
    reply(nullptr, "not connected to the gateway");
    return;
  }
  socket->send(make(id));
}

void NativeGatewayClient::onMessage(const std::string& text) {
  auto parsed = signalling::parse(text);
  if (!parsed.message) {
    Log::warning("signalling: dropped a message: " + parsed.error);
    return;
  }
  const signalling::Incoming& message = *parsed.message;
  if (const auto* closed = std::get_if<signalling::UpstreamClosedEvent>(&message)) {
    std::shared_ptr<NativeUpstreamConnection> connection;
    {
      std::lock_guard lock(mutex_);
      auto it = upstreams_.find(closed->connectionId);
      if (it != upstreams_.end()) connection = it->second.lock();
    }
    if (connection) connection->onRemoteClosed();
    return;
  }
  if (std::holds_alternative<signalling::UnregisteredEvent>(message)) {
    failAll("the gateway unregistered us");
    setState(ClientState::kUnregistered);
    return;
  }
  const std::uint64_t id = std::visit(
      [](const auto& m) -> std::uint64_t {
        if constexpr (requires { m.id; }) {
          return m.id;
        } else {
          return 0;
        }
      },
      message);
  Reply reply;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;  // late or unasked
    reply = std::move(it->second.reply);
    scheduler_->cancel(it->second.timeout);
    pending_.erase(it);
  }
  reply(&message, {});
}

void NativeGatewayClient::onLost(const std::string& reason) {
  Log::warning("signalling lost: " + reason);
  std::shared_ptr<SignallingChannel> socket;
  {
    std::lock_guard lock(mutex_);
    socket = std::move(socket_);
    socketReady_ = false;
  }
  // The socket goes on the scheduler's thread, never on its own.
  if (socket) scheduler_->schedule(0, [socket] {});
  failAll("lost the gateway: " + reason);
  const ClientState now = state();
  if (now != ClientState::kUnregistered && now != ClientState::kNew) setState(ClientState::kUnregistered);
}

void NativeGatewayClient::failAll(const std::string& why) {
  std::map<std::uint64_t, Pending> pending;
  std::map<std::string, std::weak_ptr<NativeUpstreamConnection>> upstreams;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
    upstreams.swap(upstreams_);
  }
  for (auto& [id, p] : pending) {
    scheduler_->cancel(p.timeout);
    p.reply(nullptr, why);
  }
  for (auto& [id, weak] : upstreams) {
    if (auto connection = weak.lock()) connection->onSignallingLost();
  }
}

}  // namespace webrtc
