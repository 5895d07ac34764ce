// RTCP as the sender of two streams needs it: sender reports with a CNAME out, receiver reports
// and picture-loss indications in. Parsing takes packets from the network, bounds-checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace webrtc::rtcp {

struct ReportBlock {
  std::uint32_t ssrc = 0;  // the stream reported on: ours
  std::uint8_t fractionLost = 0;
  std::int32_t cumulativeLost = 0;
  std::uint32_t highestSequence = 0;
  std::uint32_t jitter = 0;
  std::uint32_t lastSenderReport = 0;
  std::uint32_t delaySinceLastSenderReport = 0;  // 1/65536 s
};

struct Feedback {
  std::vector<ReportBlock> reports;
  std::vector<std::uint32_t> pictureLoss;  // media SSRCs a PLI asked a key frame for
};

// The blocks of a compound packet; false when a header or length does not fit (what was read
// before stays).
bool parse(const std::uint8_t* data, std::size_t size, Feedback& out);

struct SenderInfo {
  std::uint32_t ssrc = 0;
  std::uint64_t ntp = 0;  // 32.32 fixed point seconds since 1900
  std::uint32_t rtpTimestamp = 0;
  std::uint32_t packetCount = 0;
  std::uint32_t octetCount = 0;
};

// A compound of a sender report without blocks and an SDES with the CNAME.
std::vector<std::uint8_t> senderReport(const SenderInfo& info, const std::string& cname);

// NTP time of the system clock as 32.32.
std::uint64_t ntpNow();

inline constexpr std::uint8_t kSenderReport = 200;
inline constexpr std::uint8_t kReceiverReport = 201;
inline constexpr std::uint8_t kSourceDescription = 202;
inline constexpr std::uint8_t kPayloadFeedback = 206;
inline constexpr std::uint8_t kPictureLossFormat = 1;

}  // namespace webrtc::rtcp
