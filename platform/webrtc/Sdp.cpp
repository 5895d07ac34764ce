#include "webrtc/Sdp.h"

#include <sstream>

namespace webrtc::sdp {
namespace {
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

std::string makeOffer(const Offer& offer) {
  std::ostringstream out;
  out << "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE";
  for (std::size_t i = 0; i < offer.media.size(); ++i) out << ' ' << i;
  out << "\r\na=msid-semantic: WMS " << offer.mediaId << "\r\n";
  for (std::size_t i = 0; i < offer.media.size(); ++i) {
    const OfferMedia& m = offer.media[i];
    const int pt = m.audio ? kOpusPayloadType : kVp8PayloadType;
    out << "m=" << (m.audio ? "audio" : "video") << " 9 UDP/TLS/RTP/SAVPF " << pt << "\r\n"
        << "c=IN IP4 0.0.0.0\r\n"
        << "a=rtcp:9 IN IP4 0.0.0.0\r\n"
        << "a=ice-ufrag:" << offer.ufrag << "\r\n"
        << "a=ice-pwd:" << offer.password << "\r\n"
        << "a=fingerprint:sha-256 " << offer.fingerprint << "\r\n"
        << "a=setup:actpass\r\n"
        << "a=mid:" << i << "\r\n"
        << "a=sendonly\r\n"
        << "a=rtcp-mux\r\n";
    if (m.audio) {
      out << "a=rtpmap:" << pt << " opus/48000/2\r\n"
          << "a=fmtp:" << pt << " minptime=10;useinbandfec=1\r\n";
    } else {
      out << "a=rtpmap:" << pt << " VP8/90000\r\n"
          << "a=rtcp-fb:" << pt << " nack pli\r\n";
    }
    out << "a=ssrc:" << m.ssrc << " cname:" << offer.cname << "\r\n"
        << "a=ssrc:" << m.ssrc << " msid:" << offer.mediaId << ' ' << (m.audio ? "audio" : "video") << "\r\n";
    for (const auto& candidate : offer.candidates) out << "a=" << candidate << "\r\n";
    out << "a=end-of-candidates\r\n";
  }
  return out.str();
}

ParsedAnswer parseAnswer(const std::string& text) {
  Answer answer;
  std::size_t lines = 0;
  std::size_t start = 0;
  bool sawSetup = false;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (++lines > kMaxLines) return {std::nullopt, "too many lines"};
    if (line.size() > kMaxLineLength) return {std::nullopt, "a line is too long"};
    if (startsWith(line, "m=")) {
      // "m=<kind> <port> ..."
      const std::size_t space = line.find(' ');
      const bool rejected = space != std::string::npos && line.compare(space + 1, 2, "0 ") == 0;
      answer.accepted.push_back(!rejected);
    } else if (startsWith(line, "a=ice-ufrag:")) {
      if (answer.ufrag.empty()) answer.ufrag = line.substr(12);
    } else if (startsWith(line, "a=ice-pwd:")) {
      if (answer.password.empty()) answer.password = line.substr(10);
    } else if (startsWith(line, "a=fingerprint:")) {
      const std::size_t space = line.find(' ');
      if (space == std::string::npos) return {std::nullopt, "a fingerprint without a hash name"};
      if (line.compare(14, space - 14, "sha-256") == 0 && answer.fingerprint.empty()) {
        answer.fingerprint = line.substr(space + 1);
      }
    } else if (startsWith(line, "a=setup:")) {
      const std::string role = line.substr(8);
      if (role != "active" && role != "passive") return {std::nullopt, "the answer's setup is neither active nor passive"};
      answer.weAreDtlsServer = role == "active";
      sawSetup = true;
    } else if (startsWith(line, "a=candidate:")) {
      answer.candidates.push_back(line.substr(2));
    }
  }
  if (answer.ufrag.empty() || answer.password.empty()) return {std::nullopt, "no ICE credentials"};
  if (answer.fingerprint.empty()) return {std::nullopt, "no SHA-256 fingerprint"};
  if (!sawSetup) return {std::nullopt, "no DTLS setup"};
  if (answer.accepted.empty()) return {std::nullopt, "no media"};
  return {std::move(answer), {}};
}

}  // namespace webrtc::sdp
