#include "bridge_gateway/GatewaySession.h"

#include "app_base/Logger.h"
#include "webrtc/ImageConverter.h"
#include "webrtc/Log.h"
#include "webrtc/OpusAudioEncoder.h"
#include "webrtc/Vp8Encoder.h"
#include "webrtc/Vp8Packetizer.h"

#include <fmt/format.h>

#include <cstring>

using webrtc::ClientState;
using webrtc::ConnectionState;

namespace {
// Strings from the page end at their first NUL, as C strings would.
std::string upToNul(const std::string& text) { return std::string(text.c_str()); }

void appLog(std::string_view line) { CLogger::logString(kLogInfo, line); }

// Screen frames are R, G, B, A.
constexpr std::size_t kScreenBytesPerPixel = 4;
}  // namespace

std::shared_ptr<CGatewaySession> CGatewaySession::create(std::shared_ptr<webrtc::IWebRtcPlatform> platform) {
  return std::shared_ptr<CGatewaySession>(new CGatewaySession(std::move(platform)));
}

CGatewaySession::CGatewaySession(std::shared_ptr<webrtc::IWebRtcPlatform> platform)
    : platform_(std::move(platform)), scheduler_(platform_->scheduler()) {}

CGatewaySession::~CGatewaySession() { shutdown(); }

void CGatewaySession::shutdown() {
  // Connections may still report from their own threads: they find no sink from now on.
  setStatusSink(nullptr);
  std::lock_guard lock(mutex_);
  if (reRegisterTask_ != 0) scheduler_->cancel(reRegisterTask_);
  reRegisterTask_ = 0;
  for (auto& [tag, task] : reopenTasks_) scheduler_->cancel(task);
  reopenTasks_.clear();
  ssStatsTimer_.reset();
  avStatsTimer_.reset();
}

std::int32_t CGatewaySession::nextDelay(std::int32_t delay) {
  return delay < kRetryDoublingLimitMs ? delay * 2 : delay;
}

// Returns once no call to the old sink is in flight, so that its owner may let it go. Never
// called from the sink's own callbacks.
void CGatewaySession::setStatusSink(IGatewayStatusSink* sink) {
  std::unique_lock lock(mutex_);
  sinkIdle_.wait(lock, [this] { return sinkCalls_ == 0; });
  sink_ = sink;
}

bool CGatewaySession::initClient(const GatewayParameter& parameter) {
  std::lock_guard lock(mutex_);
  appId_ = upToNul(parameter.appId);
  userId_ = upToNul(parameter.userId);
  alias_ = upToNul(parameter.alias);
  return true;
}

// ---- registration

bool CGatewaySession::registerClient(const GatewayAuthParameter& auth) {
  Client client;
  std::string token = upToNul(auth.token);
  {
    std::lock_guard lock(mutex_);
    unregistering_ = false;
    webrtc::ClientParameters parameters{upToNul(auth.gatewayUrl), appId_, userId_, upToNul(auth.deviceId),
                                        upToNul(auth.clientId)};
    client = platform_->createClient(parameters);
    if (!client) {
      webrtc::Log::error("Failed to register client. No gateway client for this URL.");
      return true;
    }
    client->setUserAlias(alias_);
    if (reRegisterTask_ != 0) scheduler_->cancel(reRegisterTask_);
    reRegisterTask_ = 0;
    reRegisterDelayMs_ = kInitialRetryDelayMs;
    client_ = client;
    channel_.reset();
    registered_ = false;
    token_ = token;
  }
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  std::weak_ptr<webrtc::IGatewayClient> weakClient = client;
  client->addOnStateChange([weak, weakClient](ClientState state) {
    auto self = weak.lock();
    auto client = weakClient.lock();
    if (self && client) self->onClientState(client, state);
  });
  client->registerClient(token).then(
      [weak, weakClient](const webrtc::IGatewayClient::Channels& channels) {
        auto self = weak.lock();
        auto client = weakClient.lock();
        if (self && client) self->onClientRegistered(client, channels);
      },
      [](const webrtc::Error& error) { webrtc::Log::error("Failed to register client. " + error.description); });
  return true;
}

void CGatewaySession::onClientState(const Client& client, ClientState state) {
  switch (state) {
    case ClientState::kRegistering: webrtc::Log::debug("client is registering"); break;
    case ClientState::kRegistered: webrtc::Log::debug("client is registered"); break;
    case ClientState::kUnregistering: webrtc::Log::debug("client is unregistering"); break;
    case ClientState::kUnregistered: webrtc::Log::debug("client is unregistered"); break;
    case ClientState::kNew: break;
  }
  if (state != ClientState::kUnregistered) return;
  std::lock_guard lock(mutex_);
  if (client != client_ || unregistering_) return;
  // The gateway dropped us: the channel and whatever ran on it are gone.
  registered_ = false;
  channel_.reset();
  scheduleReRegistration();
}

void CGatewaySession::scheduleReRegistration() {
  if (reRegisterTask_ != 0) return;
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  reRegisterTask_ = scheduler_->schedule(reRegisterDelayMs_, [weak] {
    if (auto self = weak.lock()) self->reRegister();
  });
}

void CGatewaySession::reRegister() {
  Client client;
  std::string token;
  {
    std::lock_guard lock(mutex_);
    reRegisterTask_ = 0;
    if (unregistering_ || !client_) return;
    reRegisterDelayMs_ = nextDelay(reRegisterDelayMs_);
    client = client_;
    token = token_;
  }
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  std::weak_ptr<webrtc::IGatewayClient> weakClient = client;
  client->registerClient(token).then(
      [weak, weakClient](const webrtc::IGatewayClient::Channels& channels) {
        auto self = weak.lock();
        auto client = weakClient.lock();
        if (!self || !client) return;
        {
          std::lock_guard lock(self->mutex_);
          self->reRegisterDelayMs_ = kInitialRetryDelayMs;
        }
        self->onClientRegistered(client, channels);
      },
      [weak](const webrtc::Error& error) {
        webrtc::Log::error("Failed to register client. " + error.description);
        // Tried again later, never in a tight loop.
        if (auto self = weak.lock()) {
          std::lock_guard lock(self->mutex_);
          if (!self->unregistering_ && !self->registered_) self->scheduleReRegistration();
        }
      });
}

void CGatewaySession::onClientRegistered(const Client& client, const webrtc::IGatewayClient::Channels& channels) {
  {
    std::lock_guard lock(mutex_);
    if (client != client_ || unregistering_) return;
    if (channels.empty() || !channels.front()) {
      webrtc::Log::error("Failed to register client. The gateway granted no channel.");
      return;
    }
    channel_ = channels.front();
    registered_ = true;
  }
  OnClientReady();
}

bool CGatewaySession::unRegisterClient() {
  Client client;
  {
    std::lock_guard lock(mutex_);
    ssStatsTimer_.reset();
    avStatsTimer_.reset();
    if (!client_ || !registered_ || unregistering_) return true;
    unregistering_ = true;
    if (reRegisterTask_ != 0) scheduler_->cancel(reRegisterTask_);
    reRegisterTask_ = 0;
    client = client_;
  }
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  auto clearRegistered = [weak] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      self->registered_ = false;
    }
  };
  client->unregister().then([clearRegistered](const auto&) { clearRegistered(); },
                            [clearRegistered](const webrtc::Error& error) {
                              webrtc::Log::error("Failed to unregister client. " + error.description);
                              clearRegistered();
                            });
  return true;
}

// ---- upstream connections

bool CGatewaySession::hasSources(const std::string& tag) const {
  if (tag == kAVStreamTag) return audio_.source || video_.source;
  if (tag == kSSStreamTag) return ssAudio_.source || ssVideo_.source;
  return false;
}

void CGatewaySession::OnClientReady() {
  bool openAV = false;
  bool openSS = false;
  {
    std::lock_guard lock(mutex_);
    if (!registered_ || unregistering_) return;
    openAV = hasSources(kAVStreamTag) && !connections_.contains(kAVStreamTag);
    openSS = hasSources(kSSStreamTag) && !connections_.contains(kSSStreamTag);
  }
  if (openAV) OpenSfuUpstreamConnection(kAVStreamTag);
  if (openSS) OpenSfuUpstreamConnection(kSSStreamTag);
}

void CGatewaySession::OpenSfuUpstreamConnection(const std::string& tag) {
  Connection connection;
  {
    std::lock_guard lock(mutex_);
    if (!registered_ || unregistering_ || !channel_ || connections_.contains(tag) || !hasSources(tag)) return;
    const std::string mediaId = tag + userId_;
    const bool ss = tag == kSSStreamTag;
    const AudioMedia& audio = ss ? ssAudio_ : audio_;
    const VideoMedia& video = ss ? ssVideo_ : video_;
    auto audioStream = audio.track ? std::make_shared<webrtc::AudioStream>(audio.track) : nullptr;
    auto videoStream = video.track ? std::make_shared<webrtc::VideoStream>(video.track) : nullptr;
    if (ss && videoStream) videoStream->setMaxSendBitrate(kScreenShareMaxBitrate);
    connection = channel_->createSfuUpstreamConnection(audioStream, videoStream, mediaId);
    if (!connection) return;
    connections_[tag] = connection;
    connection->setTag(tag);
    if (!ss) avVideoStream_ = videoStream;
  }
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  std::weak_ptr<webrtc::IUpstreamConnection> weakConnection = connection;
  connection->addOnStateChange([weak, weakConnection, tag](ConnectionState state) {
    if (auto self = weak.lock()) self->onConnectionState(tag, weakConnection, state);
  });
  connection->open();
}

bool CGatewaySession::removeConnection(const std::string& tag, const Connection& connection) {
  auto it = connections_.find(tag);
  if (it == connections_.end() || it->second != connection) return false;
  connections_.erase(it);
  return true;
}

void CGatewaySession::onConnectionState(const std::string& tag,
                                        const std::weak_ptr<webrtc::IUpstreamConnection>& weak,
                                        ConnectionState state) {
  Connection connection = weak.lock();
  if (!connection) return;
  webrtc::Log::info(fmt::format("{}: SFU upstream connection state is {}.", connection->id(), stateName(state)));
  notify([state](IGatewayStatusSink& s) { s.callStreamClientConnStatusCallback(static_cast<unsigned>(state)); });
  switch (state) {
    case ConnectionState::kFailing:
    case ConnectionState::kClosing: {
      if (connection->remoteClosed()) {
        webrtc::Log::info(fmt::format("{}: Media server closed the connection.", connection->id()));
        appLog("Media server closed the SS connection.");
      }
      {
        std::lock_guard lock(mutex_);
        removeConnection(tag, connection);
      }
      appLog(state == ConnectionState::kFailing ? "SS upstream connection is failing"
                                                : "SS upstream connection is closing");
      break;
    }
    case ConnectionState::kFailed: {
      appLog("SS upstream connection failed, but trying again");
      {
        std::lock_guard lock(mutex_);
        removeConnection(tag, connection);
      }
      scheduleReopen(tag);
      break;
    }
    case ConnectionState::kClosed: {
      bool stopping = false;
      bool reopen = false;
      bool none = false;
      {
        std::lock_guard lock(mutex_);
        removeConnection(tag, connection);
        stopping = ssStopping_;
        reopen = !stopping && hasSources(tag) && !unregistering_;
        none = !connections_.contains(kAVStreamTag) && !connections_.contains(kSSStreamTag);
      }
      if (stopping) {
        appLog("SS upstream connection closed");
        if (none) unRegisterClient();
      } else if (reopen) {
        appLog("SS upstream connection closed, but trying again");
        scheduleReopen(tag);
      } else {
        // Its media are gone (or we are leaving): a connection without streams is not reopened.
        appLog("SS upstream connection closed");
      }
      std::lock_guard lock(mutex_);
      ssStopping_ = false;
      break;
    }
    case ConnectionState::kConnected: onConnected(tag, connection); break;
    case ConnectionState::kNew:
    case ConnectionState::kInitializing:
    case ConnectionState::kConnecting: break;
  }
}

void CGatewaySession::onConnected(const std::string& tag, const Connection& connection) {
  const bool ss = tag == kSSStreamTag;
  {
    std::lock_guard lock(mutex_);
    reopenDelayMs_.erase(tag);
  }
  notify([ss](IGatewayStatusSink& s) {
    s.callStreamClientStatusCallback(ss ? kGatewaySSStreamConnected : kGatewayAVStreamConnected);
  });
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  if (ss) {
    connection->addOnIceStateChange([weak](webrtc::IceState state) {
      auto self = weak.lock();
      if (!self) return;
      self->notify([state](IGatewayStatusSink& s) { s.callStreamClientIceStatusCallback(static_cast<unsigned>(state)); });
    });
  }
  // Each tick asks the tag's connection of the moment, so that a reopened connection's statistics
  // replace those of the one it replaced.
  auto action = [weak, tag, ss] {
    auto self = weak.lock();
    if (!self) return;
    Connection connection;
    {
      std::lock_guard lock(self->mutex_);
      auto it = self->connections_.find(tag);
      if (it != self->connections_.end()) connection = it->second;
    }
    if (!connection) return;
    connection->getStats().then([weak, ss](const std::string& json) {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex_);
      (ss ? self->ssStats_ : self->avStats_) = json;
    });
  };
  {
    std::lock_guard lock(mutex_);
    auto& timer = ss ? ssStatsTimer_ : avStatsTimer_;
    if (!timer) {
      timer = webrtc::ManagedTimer::create(scheduler_, kStatisticsPeriodMs, action);
      timer->start();
    }
  }
  appLog(ss ? "SS upstream connection connected" : "SFU AV_STREAM connected");
}

void CGatewaySession::scheduleReopen(const std::string& tag) {
  std::lock_guard lock(mutex_);
  if (reopenTasks_.contains(tag) || unregistering_) return;
  auto [it, fresh] = reopenDelayMs_.try_emplace(tag, kInitialRetryDelayMs);
  const std::int32_t delay = it->second;
  it->second = nextDelay(delay);
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  reopenTasks_[tag] = scheduler_->schedule(delay, [weak, tag] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self->reopenTasks_.erase(tag);
    }
    self->OpenSfuUpstreamConnection(tag);
  });
}

// ---- media

CGatewaySession::AudioMedia CGatewaySession::makeAudio(int clockRate, int channelCount) {
  AudioMedia media;
  const webrtc::AudioConfig config{clockRate, channelCount};
  media.source = GatewayAudioSource::create(config);
  media.track = webrtc::AudioTrack::create(media.source);
  media.track->next(std::make_shared<webrtc::OpusAudioEncoder>(config)).next(std::make_shared<webrtc::OpusPacketizer>());
  return media;
}

CGatewaySession::VideoMedia CGatewaySession::makeVideo(int width, int height, int frameRate,
                                                       webrtc::PixelFormat format, int maxBitrate) {
  VideoMedia media;
  const webrtc::VideoConfig config{width, height, frameRate == 0 ? kDefaultFrameRate : frameRate};
  media.source = GatewayVideoSource::create(config, format);
  media.track = webrtc::VideoTrack::create(media.source);
  media.track->next(std::make_shared<webrtc::ImageConverter>())
      .next(std::make_shared<webrtc::Vp8Encoder>(config, maxBitrate))
      .next(std::make_shared<webrtc::Vp8Packetizer>());
  return media;
}

void CGatewaySession::CreateAVMedia(int clockRate, int channelCount, int width, int height, int frameRate) {
  if (!audio_.source) audio_ = makeAudio(clockRate, channelCount);
  if (!video_.source) video_ = makeVideo(width, height, frameRate, webrtc::PixelFormat::kBgr24, 0);
}

void CGatewaySession::CreateSSMedia(int clockRate, int channelCount, int width, int height, int frameRate) {
  if (!ssAudio_.source) ssAudio_ = makeAudio(clockRate, channelCount);
  if (!ssVideo_.source) {
    ssVideo_ = makeVideo(width, height, frameRate, webrtc::PixelFormat::kRgba, kScreenShareMaxBitrate);
  }
}

void CGatewaySession::startSource(const std::shared_ptr<webrtc::MediaSource>& source, const char* line) {
  if (!source || source->isStarted()) return;
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  source->start().then([weak, line](const auto&) {
    if (auto self = weak.lock()) self->OnClientReady();
    appLog(line);
  });
}

void CGatewaySession::startAudioStream(int clockRate, int channelCount) {
  std::shared_ptr<webrtc::MediaSource> source;
  {
    std::lock_guard lock(mutex_);
    CreateAVMedia(clockRate, channelCount, kDefaultWidth, kDefaultHeight, kDefaultFrameRate);
    source = audio_.source;
  }
  startSource(source, "localMedia audio started");
}

void CGatewaySession::startVideoStream() {
  std::shared_ptr<webrtc::MediaSource> source;
  {
    std::lock_guard lock(mutex_);
    CreateAVMedia(kDefaultClockRate, kDefaultChannelCount, videoConfig_.width, videoConfig_.height,
                  videoConfig_.frameRate);
    source = video_.source;
  }
  startSource(source, "localMedia video started");
}

void CGatewaySession::startScreenShareStream() {
  std::shared_ptr<webrtc::MediaSource> source;
  {
    std::lock_guard lock(mutex_);
    CreateSSMedia(kDefaultClockRate, kDefaultChannelCount, ssConfig_.width, ssConfig_.height, ssConfig_.frameRate);
    source = ssVideo_.source;
  }
  startSource(source, "localMedia screenshare started");
}

void CGatewaySession::startScreenShareAudioStream(int clockRate, int channelCount) {
  std::shared_ptr<webrtc::MediaSource> source;
  {
    std::lock_guard lock(mutex_);
    CreateSSMedia(clockRate, channelCount, kDefaultWidth, kDefaultHeight, kDefaultFrameRate);
    source = ssAudio_.source;
  }
  startSource(source, "localMedia screenshare audio started");
}

void CGatewaySession::initVideoStream(int width, int height, int frameRate) {
  std::lock_guard lock(mutex_);
  videoConfig_ = {width, height, frameRate};
}

void CGatewaySession::initScreenShareStream(int width, int height, int frameRate) {
  std::lock_guard lock(mutex_);
  ssConfig_ = {width, height, frameRate};
}

void CGatewaySession::afterAVStop() {
  Connection connection;
  {
    std::lock_guard lock(mutex_);
    const bool audioOn = audio_.source && audio_.source->isStarted();
    const bool videoOn = video_.source && video_.source->isStarted();
    if (audioOn || videoOn) return;
    // Both stopped: their media go whether or not a connection was open, so that a later
    // registration does not publish stopped sources.
    audio_ = {};
    video_ = {};
    avVideoStream_.reset();
    auto it = connections_.find(kAVStreamTag);
    if (it != connections_.end()) connection = it->second;
  }
  if (connection) connection->close();
}

void CGatewaySession::afterSSStop(const char* line) {
  Connection connection;
  {
    std::lock_guard lock(mutex_);
    const bool audioOn = ssAudio_.source && ssAudio_.source->isStarted();
    const bool videoOn = ssVideo_.source && ssVideo_.source->isStarted();
    if (audioOn || videoOn) return;
    ssAudio_ = {};
    ssVideo_ = {};
    auto it = connections_.find(kSSStreamTag);
    if (it != connections_.end()) connection = it->second;
  }
  if (!connection) return;
  connection->close();
  appLog(line);
}

void CGatewaySession::stopAudioStream() {
  auto source = snapshot(audio_.source);
  if (!source) return;
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  source->stop().then([weak](const auto&) {
    if (auto self = weak.lock()) self->afterAVStop();
  });
}

void CGatewaySession::stopVideoStream() {
  auto source = snapshot(video_.source);
  if (!source) return;
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  source->stop().then(
      [weak](const auto&) {
        if (auto self = weak.lock()) self->afterAVStop();
      },
      [](const webrtc::Error& error) {
        webrtc::Log::error("Failed to stop video stream " + error.description);
        CLogger::logString(kLogError, fmt::format("Failed to stop video stream. {}", error.description));
      });
}

void CGatewaySession::stopScreenShareStream() {
  std::shared_ptr<GatewayVideoSource> source;
  {
    std::lock_guard lock(mutex_);
    ssStopping_ = true;
    source = ssVideo_.source;
  }
  if (!source) return;
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  source->stop().then([weak](const auto&) {
    if (auto self = weak.lock()) self->afterSSStop("localMedia screenshare stream stopped");
  });
}

void CGatewaySession::stopScreenShareAudioStream() {
  std::shared_ptr<GatewayAudioSource> source;
  {
    std::lock_guard lock(mutex_);
    ssStopping_ = true;
    source = ssAudio_.source;
  }
  if (!source) return;
  std::weak_ptr<CGatewaySession> weak = weak_from_this();
  source->stop().then([weak](const auto&) {
    if (auto self = weak.lock()) self->afterSSStop("localMedia screenshare audio stream stopped");
  });
}

void CGatewaySession::setPublishedVideoMaxBitRate(int bitRate) {
  auto stream = snapshot(avVideoStream_);
  if (stream) stream->setMaxSendBitrate(bitRate);
}

std::string CGatewaySession::getPublisherStats(int which) {
  std::lock_guard lock(mutex_);
  return which != 0 ? ssStats_ : avStats_;
}

// ---- raw media from the capture threads

void CGatewaySession::consumeAudioBuffer(const std::uint8_t* data, std::size_t size) {
  auto source = snapshot(audio_.source);
  if (source) source->consumeFrame(data, size);
}

void CGatewaySession::consumeVideoBuffer(const std::uint8_t* data, std::size_t size, int width, int height) {
  auto source = snapshot(video_.source);
  if (source) source->consumeFrame(data, size, height, width);
}

void CGatewaySession::consumeScreenShareBuffer(const std::uint8_t* data, int height, int width) {
  if (height <= 0 || width <= 0) return;
  auto source = snapshot(ssVideo_.source);
  const std::size_t size = static_cast<std::size_t>(height) * static_cast<std::size_t>(width) * kScreenBytesPerPixel;
  if (source) source->consumeFrame(data, size, height, width);
}

void CGatewaySession::consumeScreenShareAudioBuffer(const std::uint8_t* data, std::size_t size) {
  auto source = snapshot(ssAudio_.source);
  if (source) source->consumeFrame(data, size);
}
