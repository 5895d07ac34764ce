#include "webrtc/RtpStreamSender.h"

#include "webrtc/IceTransport.h"
#include "webrtc/SrtpSession.h"

#include <openssl/rand.h>

namespace webrtc {
namespace {
constexpr std::uint8_t kVersion = 2;
constexpr std::uint8_t kMarker = 0x80;
constexpr std::uint64_t kMiddle32Mask = 0xffffffffu;
constexpr std::int64_t kFixedPointMs = 1000;
constexpr std::int64_t kFixedPointUnit = 65536;
}  // namespace

RtpStreamSender::RtpStreamSender(std::uint32_t ssrc, int payloadType, int clockRate)
    : ssrc_(ssrc), payloadType_(payloadType), clockRate_(clockRate) {
  RAND_bytes(reinterpret_cast<unsigned char*>(&sequence_), sizeof sequence_);
}

void RtpStreamSender::activate(IceTransport* ice, std::shared_ptr<SrtpSession> srtp) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  ice_ = ice;
  srtp_ = std::move(srtp);
}

void RtpStreamSender::deactivate() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  ice_ = nullptr;
  srtp_.reset();
}

void RtpStreamSender::send(const RtpPayload& payload) {
  std::lock_guard lock(mutex_);
  if (!ice_ || !srtp_) return;
  std::vector<std::uint8_t> packet;
  packet.reserve(kHeaderSize + payload.data.size() + SrtpSession::kMaxTrailer);
  packet.push_back(kVersion << 6);
  packet.push_back(static_cast<std::uint8_t>((payload.marker ? kMarker : 0) | payloadType_));
  packet.push_back(static_cast<std::uint8_t>(sequence_ >> 8));
  packet.push_back(static_cast<std::uint8_t>(sequence_));
  for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(static_cast<std::uint8_t>(payload.rtpTimestamp >> shift));
  for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(static_cast<std::uint8_t>(ssrc_ >> shift));
  packet.insert(packet.end(), payload.data.begin(), payload.data.end());
  ++sequence_;
  if (!srtp_->protectRtp(packet)) return;
  if (!ice_->send(packet.data(), packet.size())) return;
  ++counters_.packetsSent;
  counters_.bytesSent += payload.data.size();
  lastTimestamp_ = payload.rtpTimestamp;
}

std::vector<std::uint8_t> RtpStreamSender::protectedSenderReport(const std::string& cname) {
  std::lock_guard lock(mutex_);
  if (!srtp_ || counters_.packetsSent == 0) return {};
  rtcp::SenderInfo info;
  info.ssrc = ssrc_;
  info.ntp = rtcp::ntpNow();
  info.rtpTimestamp = lastTimestamp_;
  info.packetCount = static_cast<std::uint32_t>(counters_.packetsSent);
  info.octetCount = static_cast<std::uint32_t>(counters_.bytesSent);
  lastSenderReportNtp_ = info.ntp;
  auto packet = rtcp::senderReport(info, cname);
  if (!srtp_->protectRtcp(packet)) return {};
  return packet;
}

void RtpStreamSender::onReport(const rtcp::ReportBlock& block) {
  std::lock_guard lock(mutex_);
  counters_.haveReport = true;
  counters_.lastReport = block;
  if (block.lastSenderReport != 0) {
    // Round trip = now - LSR - DLSR, in the middle 32 bits of NTP time (1/65536 s).
    const auto now = static_cast<std::uint32_t>((rtcp::ntpNow() >> 16) & kMiddle32Mask);
    const std::uint32_t rtt = now - block.lastSenderReport - block.delaySinceLastSenderReport;
    counters_.roundTripMs = static_cast<std::int64_t>(rtt) * kFixedPointMs / kFixedPointUnit;
  }
}

void RtpStreamSender::onPictureLoss() {
  std::lock_guard lock(mutex_);
  ++counters_.pictureLossIndications;
}

RtpStreamSender::Counters RtpStreamSender::counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

}  // namespace webrtc
