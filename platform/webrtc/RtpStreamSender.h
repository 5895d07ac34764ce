// Sends one stream's RTP payloads: RTP headers with its SSRC and sequence, SRTP, the ICE
// component. Keeps the counters of sender reports and statistics. Thread-safe: payloads come from
// the capture thread of the track, reports from the ICE thread.
#pragma once

#include "webrtc/MediaTypes.h"
#include "webrtc/Rtcp.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace webrtc {

class IceTransport;
class SrtpSession;

class RtpStreamSender {
 public:
  RtpStreamSender(std::uint32_t ssrc, int payloadType, int clockRate);
  std::uint32_t ssrc() const { return ssrc_; }
  int clockRate() const { return clockRate_; }
  // Sending starts when both exist and stops for good at deactivate().
  void activate(IceTransport* ice, std::shared_ptr<SrtpSession> srtp);
  void deactivate();
  void send(const RtpPayload& payload);
  // A sender report, protected; empty when inactive or nothing was sent yet.
  std::vector<std::uint8_t> protectedSenderReport(const std::string& cname);
  void onReport(const rtcp::ReportBlock& block);
  void onPictureLoss();

  struct Counters {
    std::uint64_t packetsSent = 0;
    std::uint64_t bytesSent = 0;  // payload octets
    std::uint64_t pictureLossIndications = 0;
    bool haveReport = false;
    rtcp::ReportBlock lastReport;
    std::int64_t roundTripMs = -1;
  };
  Counters counters() const;

  static constexpr std::size_t kHeaderSize = 12;

 private:
  const std::uint32_t ssrc_;
  const int payloadType_;
  const int clockRate_;
  mutable std::mutex mutex_;
  IceTransport* ice_ = nullptr;
  std::shared_ptr<SrtpSession> srtp_;
  bool stopped_ = false;
  std::uint16_t sequence_;
  std::uint32_t lastTimestamp_ = 0;
  std::uint64_t lastSenderReportNtp_ = 0;
  Counters counters_;
};

}  // namespace webrtc
