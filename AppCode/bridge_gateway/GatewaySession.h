// The state and rules of the gateway client behind CMacGatewayManager: registration and
// re-registration, the two upstream connections ("AVStream": microphone and camera, "SSStream":
// screen share and its audio), their media and statistics. Held by shared pointer so that the
// package's handlers, which run on its threads, reach it only while it exists.
//
// Locking: mutex_ guards every field. It is never held while calling the status sink, starting or
// stopping a source, opening or closing a connection or registering. Calls into the package made
// under it (creating connections, setting tags, scheduling) take only the package's own locks,
// and the package calls no handler while holding those: the order is mutex_, then the package's.
#pragma once

#include "bridge_gateway/GatewayAudioSource.h"
#include "bridge_gateway/GatewayManager.h"
#include "bridge_gateway/GatewayVideoSource.h"
#include "webrtc/WebRtcPlatform.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CGatewaySession : public std::enable_shared_from_this<CGatewaySession> {
 public:
  static std::shared_ptr<CGatewaySession> create(std::shared_ptr<webrtc::IWebRtcPlatform> platform);
  ~CGatewaySession();
  // Cancels what is scheduled and drops the timers; handlers that still arrive find nothing to do.
  void shutdown();

  bool initClient(const GatewayParameter& parameter);
  bool registerClient(const GatewayAuthParameter& auth);
  bool unRegisterClient();
  void setPublishedVideoMaxBitRate(int bitRate);
  void startAudioStream(int clockRate, int channelCount);
  void consumeAudioBuffer(const std::uint8_t* data, std::size_t size);
  void stopAudioStream();
  void startVideoStream();
  void initVideoStream(int width, int height, int frameRate);
  void consumeVideoBuffer(const std::uint8_t* data, std::size_t size, int width, int height);
  void stopVideoStream();
  void startScreenShareStream();
  void consumeScreenShareBuffer(const std::uint8_t* data, int height, int width);
  void initScreenShareStream(int width, int height, int frameRate);
  void stopScreenShareStream();
  void startScreenShareAudioStream(int clockRate, int channelCount);
  void consumeScreenShareAudioBuffer(const std::uint8_t* data, std::size_t size);
  void stopScreenShareAudioStream();
  std::string getPublisherStats(int which);
  void setStatusSink(IGatewayStatusSink* sink);

  static constexpr const char* kAudioStreamTag = "AudioStream";
  static constexpr const char* kVideoStreamTag = "VideoStream";
  static constexpr const char* kAVStreamTag = "AVStream";
  static constexpr const char* kSSStreamTag = "SSStream";
  static constexpr const char* kDataStreamTag = "DataStream";
  // The screen-share bitrate factors; the fourth is not used.
  static constexpr int kBitsPerByte = 8;
  static constexpr int kScreenShareKiloBytes = 350;
  static constexpr int kScreenShareDivisor = 2;
  static constexpr int kScreenShareUnused = 64;
  static constexpr int kScreenShareMaxBitrate = kScreenShareKiloBytes * kBitsPerByte / kScreenShareDivisor;
  static constexpr std::int32_t kInitialRetryDelayMs = 200;
  static constexpr std::int32_t kRetryDoublingLimitMs = 60000;
  static constexpr std::int64_t kStatisticsPeriodMs = 2500;
  static constexpr int kDefaultWidth = 1280;
  static constexpr int kDefaultHeight = 720;
  static constexpr int kDefaultFrameRate = 30;
  static constexpr int kDefaultClockRate = 48000;
  static constexpr int kDefaultChannelCount = 1;

 private:
  explicit CGatewaySession(std::shared_ptr<webrtc::IWebRtcPlatform> platform);

  using Client = std::shared_ptr<webrtc::IGatewayClient>;
  using Connection = std::shared_ptr<webrtc::IUpstreamConnection>;

  struct AudioMedia {
    std::shared_ptr<GatewayAudioSource> source;
    std::shared_ptr<webrtc::AudioTrack> track;
  };
  struct VideoMedia {
    std::shared_ptr<GatewayVideoSource> source;
    std::shared_ptr<webrtc::VideoTrack> track;
  };

  void onClientState(const Client& client, webrtc::ClientState state);
  void scheduleReRegistration();  // with mutex_ held
  void reRegister();
  void onClientRegistered(const Client& client, const webrtc::IGatewayClient::Channels& channels);
  void OnClientReady();
  void OpenSfuUpstreamConnection(const std::string& tag);
  void onConnectionState(const std::string& tag, const std::weak_ptr<webrtc::IUpstreamConnection>& weak,
                         webrtc::ConnectionState state);
  void onConnected(const std::string& tag, const Connection& connection);
  void scheduleReopen(const std::string& tag);
  bool removeConnection(const std::string& tag, const Connection& connection);  // with mutex_ held
  bool hasSources(const std::string& tag) const;                                 // with mutex_ held
  void CreateAVMedia(int clockRate, int channelCount, int width, int height, int frameRate);  // mutex_ held
  void CreateSSMedia(int clockRate, int channelCount, int width, int height, int frameRate);  // mutex_ held
  static AudioMedia makeAudio(int clockRate, int channelCount);
  static VideoMedia makeVideo(int width, int height, int frameRate, webrtc::PixelFormat format, int maxBitrate);
  void startSource(const std::shared_ptr<webrtc::MediaSource>& source, const char* line);
  void afterAVStop();
  void afterSSStop(const char* line);
  // Calls the status sink, if there is one, without the lock; the sink is not changed or let go
  // while a call is in flight.
  template <typename Call>
  void notify(Call call) {
    IGatewayStatusSink* target = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (sink_ == nullptr) return;
      target = sink_;
      ++sinkCalls_;
    }
    call(*target);
    {
      std::lock_guard lock(mutex_);
      --sinkCalls_;
    }
    sinkIdle_.notify_all();
  }
  // A field's pointer as it is now.
  template <typename T>
  std::shared_ptr<T> snapshot(const std::shared_ptr<T>& field) const {
    std::lock_guard lock(mutex_);
    return field;
  }
  static std::int32_t nextDelay(std::int32_t delay);

  const std::shared_ptr<webrtc::IWebRtcPlatform> platform_;
  const std::shared_ptr<webrtc::IScheduler> scheduler_;
  mutable std::mutex mutex_;
  IGatewayStatusSink* sink_ = nullptr;
  int sinkCalls_ = 0;
  std::condition_variable sinkIdle_;
  Client client_;
  std::shared_ptr<webrtc::IChannel> channel_;
  std::string token_;
  std::string appId_;
  std::string userId_;
  std::string alias_;
  std::string ssStats_;
  std::string avStats_;
  bool registered_ = false;
  bool unregistering_ = false;
  bool ssStopping_ = false;
  std::int32_t reRegisterDelayMs_ = kInitialRetryDelayMs;
  webrtc::IScheduler::TaskId reRegisterTask_ = 0;
  std::map<std::string, Connection> connections_;
  std::map<std::string, std::int32_t> reopenDelayMs_;
  std::map<std::string, webrtc::IScheduler::TaskId> reopenTasks_;
  AudioMedia audio_;
  VideoMedia video_;
  AudioMedia ssAudio_;
  VideoMedia ssVideo_;
  std::shared_ptr<webrtc::VideoStream> avVideoStream_;
  std::shared_ptr<webrtc::ManagedTimer> ssStatsTimer_;
  std::shared_ptr<webrtc::ManagedTimer> avStatsTimer_;
  webrtc::VideoConfig videoConfig_{kDefaultWidth, kDefaultHeight, kDefaultFrameRate};
  webrtc::VideoConfig ssConfig_{kDefaultWidth, kDefaultHeight, kDefaultFrameRate};
};
