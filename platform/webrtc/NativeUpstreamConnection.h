// A real upstream: gathers ICE candidates, offers them with the streams over the client's
// signalling, checks connectivity with the answer's candidates, runs DTLS, then sends the tracks'
// payloads as SRTP and a sender report a second; receiver reports give the statistics and a
// picture-loss indication a key frame.
//
// Threads: open() and close() from the caller's, the answer on "gw_signal", ICE, DTLS and RTCP on
// "gw_ice", payloads on the tracks' capture threads. mutex_ guards the state; handlers are called
// without it. The transport goes on the scheduler's thread, which joins "gw_ice".
#pragma once

#include "webrtc/GatewayClient.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace webrtc {

class NativeGatewayClient;
class RtpStreamSender;

class NativeUpstreamConnection : public IUpstreamConnection,
                                 public std::enable_shared_from_this<NativeUpstreamConnection> {
 public:
  static std::shared_ptr<NativeUpstreamConnection> create(const std::shared_ptr<NativeGatewayClient>& client,
                                                          std::string channelId, std::shared_ptr<AudioStream> audio,
                                                          std::shared_ptr<VideoStream> video, std::string mediaId);
  ~NativeUpstreamConnection() override;

  std::string id() const override { return id_; }
  void setTag(std::string tag) override;
  std::string tag() const override;
  ConnectionState state() const override;
  bool remoteClosed() const override;
  void addOnStateChange(StateHandler handler) override;
  void addOnIceStateChange(IceStateHandler handler) override;
  Promise<void> open() override;
  Promise<void> close() override;
  Promise<std::string> getStats() override;

  // From the client.
  void onRemoteClosed();
  void onSignallingLost();

  static constexpr unsigned kDtlsTimerMs = 100;
  static constexpr unsigned kSenderReportMs = 1000;
  static constexpr std::int64_t kConnectTimeoutMs = 20000;

 private:
  struct Transport;
  NativeUpstreamConnection(const std::shared_ptr<NativeGatewayClient>& client, std::string channelId,
                           std::shared_ptr<AudioStream> audio, std::shared_ptr<VideoStream> video, std::string mediaId);
  void setState(ConnectionState state);
  void raiseIce(IceState state);
  void onGathered();
  void onAnswer(const std::string& sdp);
  void onIceState(IceState state);
  void onPacket(const std::uint8_t* data, std::size_t size);
  void onDtlsConnected();
  void onRtcp(std::vector<std::uint8_t> packet);
  void dtlsTimer();
  void senderReportTimer();
  // Takes `why` by value: it may name a text of the transport that failing ends.
  void fail(std::string why, bool remote);
  bool endTransport();  // false when there was none
  Transport* transport() const;

  const std::string id_;
  const std::string channelId_;
  const std::string mediaId_;
  const std::string cname_;
  const std::shared_ptr<AudioStream> audio_;
  const std::shared_ptr<VideoStream> video_;
  const std::weak_ptr<NativeGatewayClient> client_;
  const std::shared_ptr<RtpStreamSender> audioSender_;
  const std::shared_ptr<RtpStreamSender> videoSender_;

  mutable std::mutex mutex_;
  std::string tag_;
  ConnectionState state_ = ConnectionState::kNew;
  bool opened_ = false;
  bool remoteClosed_ = false;
  std::vector<StateHandler> handlers_;
  std::vector<IceStateHandler> iceHandlers_;
  Promise<void> opening_;
  std::shared_ptr<Transport> transport_;
  std::uint64_t timeoutTask_ = 0;
};

}  // namespace webrtc
