#include "webrtc/Rtcp.h"

#include <chrono>

namespace webrtc::rtcp {
namespace {
constexpr std::uint8_t kVersion = 2;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kReportBlockSize = 24;
constexpr std::size_t kSenderInfoSize = 20;  // after the sender's SSRC
constexpr std::uint8_t kCname = 1;
constexpr std::uint64_t kNtpUnixOffset = 2208988800ull;  // seconds from 1900 to 1970
constexpr std::size_t kMaxCname = 255;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

ReportBlock readBlock(const std::uint8_t* p) {
  ReportBlock b;
  b.ssrc = be32(p);
  b.fractionLost = p[4];
  std::int32_t lost = static_cast<std::int32_t>((std::uint32_t{p[5]} << 16) | (std::uint32_t{p[6]} << 8) | p[7]);
  if (lost & 0x800000) lost -= 0x1000000;  // 24-bit two's complement
  b.cumulativeLost = lost;
  b.highestSequence = be32(p + 8);
  b.jitter = be32(p + 12);
  b.lastSenderReport = be32(p + 16);
  b.delaySinceLastSenderReport = be32(p + 20);
  return b;
}

// Report blocks of an SR or RR body of `length` bytes after the header.
bool readReports(const std::uint8_t* body, std::size_t length, unsigned count, std::size_t skip, Feedback& out) {
  if (length < 4 + skip) return false;
  const std::size_t available = (length - 4 - skip) / kReportBlockSize;
  if (count > available) return false;
  for (unsigned i = 0; i < count; ++i) out.reports.push_back(readBlock(body + 4 + skip + i * kReportBlockSize));
  return true;
}
}  // namespace

bool parse(const std::uint8_t* data, std::size_t size, Feedback& out) {
  std::size_t offset = 0;
  while (offset < size) {
    if (size - offset < kHeaderSize) return false;
    const std::uint8_t* p = data + offset;
    if ((p[0] >> 6) != kVersion) return false;
    const unsigned count = p[0] & 0x1f;
    const std::uint8_t type = p[1];
    const std::size_t length = (static_cast<std::size_t>(p[2]) << 8 | p[3]) * 4;  // after the header
    if (size - offset - kHeaderSize < length) return false;
    const std::uint8_t* body = p + kHeaderSize;
    if (type == kSenderReport) {
      if (!readReports(body, length, count, kSenderInfoSize, out)) return false;
    } else if (type == kReceiverReport) {
      if (!readReports(body, length, count, 0, out)) return false;
    } else if (type == kPayloadFeedback && count == kPictureLossFormat) {
      if (length < 8) return false;
      out.pictureLoss.push_back(be32(body + 4));
    }
    offset += kHeaderSize + length;
  }
  return true;
}

std::vector<std::uint8_t> senderReport(const SenderInfo& info, const std::string& cname) {
  std::vector<std::uint8_t> out;
  out.push_back(kVersion << 6);
  out.push_back(kSenderReport);
  out.push_back(0);
  out.push_back(6);  // 7 words after the first
  put32(out, info.ssrc);
  put32(out, static_cast<std::uint32_t>(info.ntp >> 32));
  put32(out, static_cast<std::uint32_t>(info.ntp));
  put32(out, info.rtpTimestamp);
  put32(out, info.packetCount);
  put32(out, info.octetCount);
  // SDES: one chunk, the CNAME item, a zero byte and padding to a word.
  const std::string name = cname.substr(0, kMaxCname);
  std::vector<std::uint8_t> chunk;
  put32(chunk, info.ssrc);
  chunk.push_back(kCname);
  chunk.push_back(static_cast<std::uint8_t>(name.size()));
  chunk.insert(chunk.end(), name.begin(), name.end());
  chunk.push_back(0);
  while (chunk.size() % 4) chunk.push_back(0);
  out.push_back((kVersion << 6) | 1);
  out.push_back(kSourceDescription);
  const std::size_t words = chunk.size() / 4;
  out.push_back(static_cast<std::uint8_t>(words >> 8));
  out.push_back(static_cast<std::uint8_t>(words));
  out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

std::uint64_t ntpNow() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  const auto secs = duration_cast<seconds>(since);
  const auto micros = duration_cast<microseconds>(since - secs).count();
  const std::uint64_t fraction = (static_cast<std::uint64_t>(micros) << 32) / 1000000u;
  return ((static_cast<std::uint64_t>(secs.count()) + kNtpUnixOffset) << 32) | fraction;
}

}  // namespace webrtc::rtcp
