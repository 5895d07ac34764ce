#include "webrtc/NativeUpstreamConnection.h"

#include "webrtc/DtlsTransport.h"
#include "webrtc/IceTransport.h"
#include "webrtc/Log.h"
#include "webrtc/NativeGatewayClient.h"
#include "webrtc/OpusAudioEncoder.h"
#include "webrtc/Rtcp.h"
#include "webrtc/RtpStreamSender.h"
#include "webrtc/Sdp.h"
#include "webrtc/SrtpSession.h"
#include "webrtc/Vp8Encoder.h"

#include <json/json.h>
#include <openssl/rand.h>

#include <atomic>
#include <tuple>
#include <thread>
#include <utility>

namespace webrtc {
namespace {
std::atomic<std::uint64_t> gConnections{0};

std::uint32_t randomSsrc() {
  std::uint32_t ssrc = 0;
  while (ssrc == 0) RAND_bytes(reinterpret_cast<unsigned char*>(&ssrc), sizeof ssrc);
  return ssrc;
}

std::string randomName() {
  unsigned char bytes[8];
  RAND_bytes(bytes, sizeof bytes);
  static const char* kHex = "0123456789abcdef";
  std::string name;
  for (unsigned char b : bytes) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 0xf]);
  }
  return name;
}

// RFC 7983: the first byte tells DTLS from RTP and RTCP.
constexpr std::uint8_t kDtlsFirst = 20;
constexpr std::uint8_t kDtlsLast = 63;
constexpr std::uint8_t kRtpFirst = 128;
constexpr std::uint8_t kRtpLast = 191;
constexpr std::uint8_t kRtcpTypeFirst = 192;
constexpr std::uint8_t kRtcpTypeLast = 223;

Json::Value streamStats(const RtpStreamSender& sender) {
  const auto c = sender.counters();
  Json::Value v(Json::objectValue);
  v["ssrc"] = Json::UInt(sender.ssrc());
  v["packetsSent"] = Json::UInt64(c.packetsSent);
  v["bytesSent"] = Json::UInt64(c.bytesSent);
  v["pliCount"] = Json::UInt64(c.pictureLossIndications);
  if (c.haveReport) {
    v["packetsLost"] = c.lastReport.cumulativeLost;
    v["fractionLost"] = static_cast<double>(c.lastReport.fractionLost) / 256.0;
    v["jitter"] = static_cast<double>(c.lastReport.jitter) / sender.clockRate();
  }
  if (c.roundTripMs >= 0) v["roundTripTimeMs"] = Json::Int64(c.roundTripMs);
  return v;
}
}  // namespace

struct NativeUpstreamConnection::Transport {
  std::shared_ptr<DtlsCertificate> certificate;
  std::unique_ptr<DtlsTransport> dtls;
  std::shared_ptr<SrtpSession> srtpOut;
  std::unique_ptr<SrtpSession> srtpIn;
  bool secured = false;
  std::unique_ptr<IceTransport> ice;  // last: goes first, joining its thread before the rest
};

std::shared_ptr<NativeUpstreamConnection> NativeUpstreamConnection::create(
    const std::shared_ptr<NativeGatewayClient>& client, std::string channelId, std::shared_ptr<AudioStream> audio,
    std::shared_ptr<VideoStream> video, std::string mediaId) {
  return std::shared_ptr<NativeUpstreamConnection>(
      new NativeUpstreamConnection(client, std::move(channelId), std::move(audio), std::move(video), std::move(mediaId)));
}

NativeUpstreamConnection::NativeUpstreamConnection(const std::shared_ptr<NativeGatewayClient>& client,
                                                   std::string channelId, std::shared_ptr<AudioStream> audio,
                                                   std::shared_ptr<VideoStream> video, std::string mediaId)
    : id_("upstream-" + std::to_string(++gConnections) + "-" + randomName()),
      channelId_(std::move(channelId)),
      mediaId_(std::move(mediaId)),
      cname_(randomName()),
      audio_(std::move(audio)),
      video_(std::move(video)),
      client_(client),
      audioSender_(audio_ ? std::make_shared<RtpStreamSender>(randomSsrc(), sdp::kOpusPayloadType, OpusAudioEncoder::kRtpClockRate)
                          : nullptr),
      videoSender_(video_ ? std::make_shared<RtpStreamSender>(randomSsrc(), sdp::kVp8PayloadType, Vp8Encoder::kRtpClockRate)
                          : nullptr) {}

NativeUpstreamConnection::~NativeUpstreamConnection() { endTransport(); }

void NativeUpstreamConnection::setTag(std::string tag) {
  std::lock_guard lock(mutex_);
  tag_ = std::move(tag);
}

std::string NativeUpstreamConnection::tag() const {
  std::lock_guard lock(mutex_);
  return tag_;
}

ConnectionState NativeUpstreamConnection::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool NativeUpstreamConnection::remoteClosed() const {
  std::lock_guard lock(mutex_);
  return remoteClosed_;
}

void NativeUpstreamConnection::addOnStateChange(StateHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

void NativeUpstreamConnection::addOnIceStateChange(IceStateHandler handler) {
  std::lock_guard lock(mutex_);
  iceHandlers_.push_back(std::move(handler));
}

void NativeUpstreamConnection::setState(ConnectionState state) {
  std::vector<StateHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    if (state_ == state && state != ConnectionState::kNew) return;
    state_ = state;
    handlers = handlers_;
  }
  for (auto& handler : handlers) handler(state);
}

void NativeUpstreamConnection::raiseIce(IceState state) {
  std::vector<IceStateHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers = iceHandlers_;
  }
  for (auto& handler : handlers) handler(state);
}

NativeUpstreamConnection::Transport* NativeUpstreamConnection::transport() const {
  std::lock_guard lock(mutex_);
  return transport_.get();
}

Promise<void> NativeUpstreamConnection::open() {
  auto client = client_.lock();
  {
    std::lock_guard lock(mutex_);
    if (opened_) return opening_;
    opened_ = true;
  }
  setState(ConnectionState::kNew);
  setState(ConnectionState::kInitializing);
  auto transport = std::make_shared<Transport>();
  transport->certificate = DtlsCertificate::generate();
  if (!client || !transport->certificate) {
    fail(client ? "cannot make a DTLS certificate" : "the client is gone", false);
    return opening_;
  }
  std::weak_ptr<NativeUpstreamConnection> weak = weak_from_this();
  Transport* t = transport.get();
  transport->ice = std::make_unique<IceTransport>(
      IceTransport::Handlers{[weak] {
                               if (auto self = weak.lock()) self->onGathered();
                             },
                             [weak](IceState state) {
                               if (auto self = weak.lock()) self->onIceState(state);
                             },
                             [weak, t](const std::uint8_t* data, std::size_t size) {
                               auto self = weak.lock();
                               if (self && self->transport() == t) self->onPacket(data, size);
                             }},
      client->options().localAddresses);
  {
    std::lock_guard lock(mutex_);
    transport_ = transport;
    timeoutTask_ = client->scheduler()->schedule(kConnectTimeoutMs, [weak] {
      auto self = weak.lock();
      if (self && self->state() != ConnectionState::kConnected) self->fail("not connected in time", false);
    });
  }
  if (!t->ice->gather()) fail("cannot gather ICE candidates", false);
  return opening_;
}

void NativeUpstreamConnection::onGathered() {
  Transport* t = transport();
  auto client = client_.lock();
  if (!t || !client) return;
  sdp::Offer offer;
  std::tie(offer.ufrag, offer.password) = t->ice->localCredentials();
  offer.fingerprint = t->certificate->fingerprint();
  offer.cname = cname_;
  offer.mediaId = mediaId_;
  offer.candidates = t->ice->localCandidates();
  if (audioSender_) offer.media.push_back({true, audioSender_->ssrc()});
  if (videoSender_) offer.media.push_back({false, videoSender_->ssrc()});
  if (offer.candidates.empty()) {
    fail("no ICE candidate", false);
    return;
  }
  setState(ConnectionState::kConnecting);
  std::weak_ptr<NativeUpstreamConnection> weak = weak_from_this();
  client->openUpstream(channelId_, id_, mediaId_, sdp::makeOffer(offer),
                       [weak](const signalling::Incoming* message, const std::string& error) {
                         auto self = weak.lock();
                         if (!self) return;
                         if (const auto* answer = message ? std::get_if<signalling::Answer>(message) : nullptr) {
                           self->onAnswer(answer->sdp);
                           return;
                         }
                         const auto* refused = message ? std::get_if<signalling::ErrorReply>(message) : nullptr;
                         self->fail(refused ? "the gateway refused the upstream: " + refused->description
                                            : (error.empty() ? "unexpected reply to the offer" : error),
                                    refused != nullptr);
                       });
}

void NativeUpstreamConnection::onAnswer(const std::string& text) {
  auto parsed = sdp::parseAnswer(text);
  if (!parsed.answer) {
    fail("unusable answer: " + parsed.error, false);
    return;
  }
  Transport* t = transport();
  if (!t) return;
  const sdp::Answer answer = *parsed.answer;
  std::weak_ptr<NativeUpstreamConnection> weak = weak_from_this();
  // DTLS lives on the ICE thread from here on.
  t->ice->post(0, [weak, t, answer] {
    auto self = weak.lock();
    if (!self || self->transport() != t) return;
    t->dtls = std::make_unique<DtlsTransport>(t->certificate, answer.weAreDtlsServer, answer.fingerprint,
                                              [t](const std::uint8_t* data, std::size_t size) { t->ice->send(data, size); });
    if (!t->ice->setRemote(answer.ufrag, answer.password, answer.candidates)) {
      self->fail("the answer's ICE candidates were refused", false);
      return;
    }
    self->dtlsTimer();
  });
}

void NativeUpstreamConnection::onIceState(IceState state) {
  raiseIce(state);
  Transport* t = transport();
  if (!t) return;
  if ((state == IceState::kConnected || state == IceState::kCompleted) && t->dtls && !t->secured) t->dtls->start();
  if (state == IceState::kFailed) fail("ICE failed", false);
}

void NativeUpstreamConnection::dtlsTimer() {
  Transport* t = transport();
  if (!t || !t->dtls || t->secured) return;
  t->dtls->onTimer();
  if (t->dtls->failed()) {
    fail(t->dtls->failure(), false);
    return;
  }
  std::weak_ptr<NativeUpstreamConnection> weak = weak_from_this();
  t->ice->post(kDtlsTimerMs, [weak] {
    if (auto self = weak.lock()) self->dtlsTimer();
  });
}

void NativeUpstreamConnection::onPacket(const std::uint8_t* data, std::size_t size) {
  Transport* t = transport();
  if (!t || size == 0) return;
  const std::uint8_t first = data[0];
  if (first >= kDtlsFirst && first <= kDtlsLast) {
    if (!t->dtls) return;
    t->dtls->receive(data, size);
    if (t->dtls->failed()) {
      fail(t->dtls->failure(), false);
    } else if (t->dtls->connected() && !t->secured) {
      onDtlsConnected();
    }
    return;
  }
  if (first >= kRtpFirst && first <= kRtpLast && size >= 2 && data[1] >= kRtcpTypeFirst && data[1] <= kRtcpTypeLast) {
    onRtcp(std::vector<std::uint8_t>(data, data + size));
  }
}

void NativeUpstreamConnection::onDtlsConnected() {
  Transport* t = transport();
  if (!t) return;
  const SrtpKeys& keys = t->dtls->keys();
  t->srtpOut = std::make_shared<SrtpSession>(SrtpSession::Direction::kOutbound, keys.local);
  t->srtpIn = std::make_unique<SrtpSession>(SrtpSession::Direction::kInbound, keys.remote);
  if (!t->srtpOut->valid() || !t->srtpIn->valid()) {
    fail("cannot set up SRTP", false);
    return;
  }
  t->secured = true;
  if (audioSender_) {
    audioSender_->activate(t->ice.get(), t->srtpOut);
    std::weak_ptr<RtpStreamSender> sender = audioSender_;
    audio_->track()->setPacketSink([sender](const RtpPayload& payload) {
      if (auto s = sender.lock()) s->send(payload);
    });
  }
  if (videoSender_) {
    videoSender_->activate(t->ice.get(), t->srtpOut);
    std::weak_ptr<RtpStreamSender> sender = videoSender_;
    video_->track()->setPacketSink([sender](const RtpPayload& payload) {
      if (auto s = sender.lock()) s->send(payload);
    });
    video_->track()->requestKeyFrame();  // the receiver starts with a picture it can decode
  }
  {
    std::lock_guard lock(mutex_);
    if (auto client = client_.lock()) client->scheduler()->cancel(timeoutTask_);
    timeoutTask_ = 0;
  }
  std::weak_ptr<NativeUpstreamConnection> weak = weak_from_this();
  t->ice->post(kSenderReportMs, [weak] {
    if (auto self = weak.lock()) self->senderReportTimer();
  });
  setState(ConnectionState::kConnected);
  opening_.resolve();
}

void NativeUpstreamConnection::senderReportTimer() {
  Transport* t = transport();
  if (!t || !t->secured) return;
  for (const auto& sender : {audioSender_, videoSender_}) {
    if (!sender) continue;
    auto packet = sender->protectedSenderReport(cname_);
    if (!packet.empty()) t->ice->send(packet.data(), packet.size());
  }
  std::weak_ptr<NativeUpstreamConnection> weak = weak_from_this();
  t->ice->post(kSenderReportMs, [weak] {
    if (auto self = weak.lock()) self->senderReportTimer();
  });
}

void NativeUpstreamConnection::onRtcp(std::vector<std::uint8_t> packet) {
  Transport* t = transport();
  if (!t || !t->srtpIn || !t->srtpIn->unprotectRtcp(packet)) return;
  rtcp::Feedback feedback;
  rtcp::parse(packet.data(), packet.size(), feedback);  // what was read before an error counts
  for (const auto& block : feedback.reports) {
    for (const auto& sender : {audioSender_, videoSender_}) {
      if (sender && sender->ssrc() == block.ssrc) sender->onReport(block);
    }
  }
  for (std::uint32_t ssrc : feedback.pictureLoss) {
    if (videoSender_ && videoSender_->ssrc() == ssrc) {
      videoSender_->onPictureLoss();
      video_->track()->requestKeyFrame();
    }
  }
}

bool NativeUpstreamConnection::endTransport() {
  std::shared_ptr<Transport> transport;
  std::shared_ptr<NativeGatewayClient> client = client_.lock();
  {
    std::lock_guard lock(mutex_);
    transport = std::move(transport_);
    if (client && timeoutTask_) client->scheduler()->cancel(timeoutTask_);
    timeoutTask_ = 0;
  }
  if (audio_) audio_->track()->setPacketSink(nullptr);
  if (video_) video_->track()->setPacketSink(nullptr);
  if (audioSender_) audioSender_->deactivate();
  if (videoSender_) videoSender_->deactivate();
  if (!transport) return false;
  // Never on the ICE thread itself: the scheduler's thread joins it.
  if (client) {
    client->scheduler()->schedule(0, [transport] {});
  } else {
    Log::warning("upstream transport ends without its client's scheduler");
    std::thread([transport] {}).detach();
  }
  return true;
}

void NativeUpstreamConnection::fail(std::string why, bool remote) {
  {
    std::lock_guard lock(mutex_);
    if (state_ >= ConnectionState::kFailing) return;
    if (remote) remoteClosed_ = true;
  }
  Log::warning(id_ + ": " + why);
  setState(ConnectionState::kFailing);
  if (endTransport()) raiseIce(IceState::kClosed);
  setState(ConnectionState::kFailed);
  opening_.reject({std::move(why)});
}

Promise<void> NativeUpstreamConnection::close() {
  {
    std::lock_guard lock(mutex_);
    if (state_ == ConnectionState::kClosing || state_ == ConnectionState::kClosed) return Promise<void>::resolved();
  }
  setState(ConnectionState::kClosing);
  if (auto client = client_.lock()) client->closeUpstream(id_);
  if (endTransport()) raiseIce(IceState::kClosed);
  setState(ConnectionState::kClosed);
  opening_.reject({"closed"});
  return Promise<void>::resolved();
}

void NativeUpstreamConnection::onRemoteClosed() {
  {
    std::lock_guard lock(mutex_);
    if (state_ >= ConnectionState::kFailing) return;
    remoteClosed_ = true;
  }
  setState(ConnectionState::kClosing);
  if (endTransport()) raiseIce(IceState::kClosed);
  setState(ConnectionState::kClosed);
  opening_.reject({"the gateway closed the upstream"});
}

void NativeUpstreamConnection::onSignallingLost() { fail("the gateway connection was lost", true); }

Promise<std::string> NativeUpstreamConnection::getStats() {
  Json::Value stats(Json::objectValue);
  stats["connectionId"] = id_;
  stats["mediaId"] = mediaId_;
  stats["state"] = stateName(state());
  if (audioSender_) stats["audio"] = streamStats(*audioSender_);
  if (videoSender_) stats["video"] = streamStats(*videoSender_);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Promise<std::string>::resolved(Json::writeString(builder, stats));
}

}  // namespace webrtc
