#include "webrtc/testing/ScriptedWebRtc.h"

#include <atomic>
#include <optional>

namespace webrtc::testing {
namespace {
std::atomic<int> gConnectionCount{0};

// The oldest waiting promise, taken off the list; an empty optional when none waits.
template <typename P>
std::optional<P> takeFirst(std::mutex& mutex, std::vector<P>& waiting) {
  std::lock_guard lock(mutex);
  if (waiting.empty()) return std::nullopt;
  P first = waiting.front();
  waiting.erase(waiting.begin());
  return first;
}

template <typename Handler, typename Value>
void callAll(const std::vector<Handler>& handlers, Value value) {
  for (const auto& handler : handlers) handler(value);
}
}  // namespace

// ---- connection

ScriptedUpstreamConnection::ScriptedUpstreamConnection(std::string id, std::shared_ptr<AudioStream> audio,
                                                       std::shared_ptr<VideoStream> video, std::string mediaId)
    : id_(std::move(id)), audio_(std::move(audio)), video_(std::move(video)), mediaId_(std::move(mediaId)) {}

void ScriptedUpstreamConnection::setTag(std::string tag) {
  std::lock_guard lock(mutex_);
  tag_ = std::move(tag);
}

std::string ScriptedUpstreamConnection::tag() const {
  std::lock_guard lock(mutex_);
  return tag_;
}

ConnectionState ScriptedUpstreamConnection::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool ScriptedUpstreamConnection::remoteClosed() const {
  std::lock_guard lock(mutex_);
  return remoteClosed_;
}

void ScriptedUpstreamConnection::addOnStateChange(StateHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

void ScriptedUpstreamConnection::addOnIceStateChange(IceStateHandler handler) {
  std::lock_guard lock(mutex_);
  iceHandlers_.push_back(std::move(handler));
}

Promise<void> ScriptedUpstreamConnection::open() {
  {
    std::lock_guard lock(mutex_);
    ++openCalls_;
  }
  raise(ConnectionState::kNew);
  raise(ConnectionState::kInitializing);
  raise(ConnectionState::kConnecting);
  return Promise<void>::resolved();
}

Promise<void> ScriptedUpstreamConnection::close() {
  {
    std::lock_guard lock(mutex_);
    ++closeCalls_;
  }
  raise(ConnectionState::kClosing);
  raise(ConnectionState::kClosed);
  return Promise<void>::resolved();
}

Promise<std::string> ScriptedUpstreamConnection::getStats() {
  std::lock_guard lock(mutex_);
  ++statsCalls_;
  return Promise<std::string>::resolved(stats_);
}

void ScriptedUpstreamConnection::raise(ConnectionState state, bool byServer) {
  std::vector<StateHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    state_ = state;
    if (byServer) remoteClosed_ = true;
    handlers = handlers_;
  }
  callAll(handlers, state);
}

void ScriptedUpstreamConnection::raiseIce(IceState state) {
  std::vector<IceStateHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers = iceHandlers_;
  }
  callAll(handlers, state);
}

void ScriptedUpstreamConnection::setStats(std::string json) {
  std::lock_guard lock(mutex_);
  stats_ = std::move(json);
}

int ScriptedUpstreamConnection::openCalls() const {
  std::lock_guard lock(mutex_);
  return openCalls_;
}

int ScriptedUpstreamConnection::closeCalls() const {
  std::lock_guard lock(mutex_);
  return closeCalls_;
}

int ScriptedUpstreamConnection::statsCalls() const {
  std::lock_guard lock(mutex_);
  return statsCalls_;
}

// ---- channel

std::shared_ptr<IUpstreamConnection> ScriptedChannel::createSfuUpstreamConnection(std::shared_ptr<AudioStream> audio,
                                                                                  std::shared_ptr<VideoStream> video,
                                                                                  std::string mediaId) {
  auto connection = std::make_shared<ScriptedUpstreamConnection>("connection-" + std::to_string(++gConnectionCount),
                                                                 std::move(audio), std::move(video), std::move(mediaId));
  std::lock_guard lock(mutex_);
  connections_.push_back(connection);
  return connection;
}

std::vector<std::shared_ptr<ScriptedUpstreamConnection>> ScriptedChannel::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::shared_ptr<ScriptedUpstreamConnection> ScriptedChannel::last() const {
  std::lock_guard lock(mutex_);
  return connections_.empty() ? nullptr : connections_.back();
}

// ---- client

ScriptedGatewayClient::ScriptedGatewayClient(ClientParameters parameters)
    : parameters_(std::move(parameters)), channel_(std::make_shared<ScriptedChannel>("channel-1")) {}

void ScriptedGatewayClient::setUserAlias(std::string alias) {
  std::lock_guard lock(mutex_);
  alias_ = std::move(alias);
}

std::string ScriptedGatewayClient::alias() const {
  std::lock_guard lock(mutex_);
  return alias_;
}

void ScriptedGatewayClient::addOnStateChange(StateHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

ClientState ScriptedGatewayClient::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

Promise<IGatewayClient::Channels> ScriptedGatewayClient::registerClient(std::string token) {
  Promise<Channels> result;
  {
    std::lock_guard lock(mutex_);
    tokens_.push_back(std::move(token));
    waiting_.push_back(result);
  }
  raise(ClientState::kRegistering);
  return result;
}

Promise<void> ScriptedGatewayClient::unregister() {
  Promise<void> result;
  {
    std::lock_guard lock(mutex_);
    ++unregisterCalls_;
    unregistering_.push_back(result);
  }
  raise(ClientState::kUnregistering);
  return result;
}

void ScriptedGatewayClient::grantRegistration() {
  auto promise = takeFirst(mutex_, waiting_);
  if (!promise) return;
  raise(ClientState::kRegistered);
  promise->resolve({channel_});
}

void ScriptedGatewayClient::refuseRegistration(std::string description) {
  auto promise = takeFirst(mutex_, waiting_);
  if (!promise) return;
  promise->reject({std::move(description)});
  raise(ClientState::kUnregistered);
}

void ScriptedGatewayClient::completeUnregistration() {
  auto promise = takeFirst(mutex_, unregistering_);
  if (!promise) return;
  raise(ClientState::kUnregistered);
  promise->resolve();
}

void ScriptedGatewayClient::failUnregistration(std::string description) {
  auto promise = takeFirst(mutex_, unregistering_);
  if (!promise) return;
  promise->reject({std::move(description)});
}

void ScriptedGatewayClient::raise(ClientState state) {
  std::vector<StateHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    state_ = state;
    handlers = handlers_;
  }
  callAll(handlers, state);
}

std::vector<std::string> ScriptedGatewayClient::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

int ScriptedGatewayClient::unregisterCalls() const {
  std::lock_guard lock(mutex_);
  return unregisterCalls_;
}

std::size_t ScriptedGatewayClient::waitingRegistrations() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

// ---- platform

std::shared_ptr<IGatewayClient> ScriptedWebRtcPlatform::createClient(const ClientParameters& parameters) {
  auto client = std::make_shared<ScriptedGatewayClient>(parameters);
  std::lock_guard lock(mutex_);
  clients_.push_back(client);
  return client;
}

std::vector<std::shared_ptr<ScriptedGatewayClient>> ScriptedWebRtcPlatform::clients() const {
  std::lock_guard lock(mutex_);
  return clients_;
}

std::shared_ptr<ScriptedGatewayClient> ScriptedWebRtcPlatform::lastClient() const {
  std::lock_guard lock(mutex_);
  return clients_.empty() ? nullptr : clients_.back();
}

}  // namespace webrtc::testing
