#include "webrtc/SrtpSession.h"

#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>

namespace webrtc {
namespace {
constexpr unsigned long kReplayWindow = 1024;
constexpr std::size_t kSrtcpIndexLength = 4;

bool initialiseLibrary() {
  static const bool ok = srtp_init() == srtp_err_status_ok;
  return ok;
}

template <typename F>
bool transform(std::vector<std::uint8_t>& packet, std::size_t room, F f) {
  if (packet.size() > static_cast<std::size_t>(INT32_MAX) - room) return false;
  const std::size_t used = packet.size();
  packet.resize(used + room);
  int length = static_cast<int>(used);
  const bool ok = f(packet.data(), &length) == srtp_err_status_ok;
  packet.resize(ok && length >= 0 ? static_cast<std::size_t>(length) : used);
  return ok;
}
}  // namespace

SrtpSession::SrtpSession(Direction direction, const std::vector<std::uint8_t>& keySalt) {
  if (!initialiseLibrary() || keySalt.size() != kKeySaltLength) return;
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof policy);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  policy.ssrc.type = direction == Direction::kOutbound ? ssrc_any_outbound : ssrc_any_inbound;
  std::vector<std::uint8_t> key(keySalt);
  policy.key = key.data();
  policy.window_size = kReplayWindow;
  policy.allow_repeat_tx = 0;
  srtp_t session = nullptr;
  if (srtp_create(&session, &policy) == srtp_err_status_ok) session_ = session;
  std::memset(key.data(), 0, key.size());
}

SrtpSession::~SrtpSession() {
  if (session_) srtp_dealloc(static_cast<srtp_t>(session_));
}

bool SrtpSession::protectRtp(std::vector<std::uint8_t>& packet) {
  std::lock_guard lock(mutex_);
  if (!session_) return false;
  return transform(packet, SRTP_MAX_TRAILER_LEN,
                   [this](void* data, int* length) { return srtp_protect(static_cast<srtp_t>(session_), data, length); });
}

bool SrtpSession::protectRtcp(std::vector<std::uint8_t>& packet) {
  std::lock_guard lock(mutex_);
  if (!session_) return false;
  return transform(packet, SRTP_MAX_TRAILER_LEN + kSrtcpIndexLength, [this](void* data, int* length) {
    return srtp_protect_rtcp(static_cast<srtp_t>(session_), data, length);
  });
}

bool SrtpSession::unprotectRtcp(std::vector<std::uint8_t>& packet) {
  std::lock_guard lock(mutex_);
  if (!session_) return false;
  return transform(packet, 0, [this](void* data, int* length) {
    return srtp_unprotect_rtcp(static_cast<srtp_t>(session_), data, length);
  });
}

}  // namespace webrtc
