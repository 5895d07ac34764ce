// The session descriptions of an upstream: the offer we make (BUNDLE of an Opus and a VP8
// section, both send-only with rtcp-mux) and what we read of the gateway's answer. The answer comes
// from the network: lines and their number are bounded, and anything missing is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace webrtc::sdp {

inline constexpr int kOpusPayloadType = 111;
inline constexpr int kVp8PayloadType = 96;
inline constexpr std::size_t kMaxLines = 1000;
inline constexpr std::size_t kMaxLineLength = 4096;

struct OfferMedia {
  bool audio = false;
  std::uint32_t ssrc = 0;
};

struct Offer {
  std::string ufrag, password, fingerprint, cname, mediaId;
  std::vector<std::string> candidates;  // "candidate:..."
  std::vector<OfferMedia> media;        // in m-line order; the index is the mid
};

std::string makeOffer(const Offer& offer);

struct Answer {
  std::string ufrag, password, fingerprint;
  bool weAreDtlsServer = false;  // the answerer chose "active"
  std::vector<std::string> candidates;
  std::vector<bool> accepted;  // per m-line: port not 0
};

struct ParsedAnswer {
  std::optional<Answer> answer;
  std::string error;
};

ParsedAnswer parseAnswer(const std::string& text);

}  // namespace webrtc::sdp
