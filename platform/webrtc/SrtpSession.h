// SRTP and SRTCP (AES-CM 128, HMAC-SHA1 80) through libsrtp2, one direction per session.
// Thread-safe: the senders protect from their capture threads, the ICE thread unprotects.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace webrtc {

class SrtpSession {
 public:
  enum class Direction { kOutbound, kInbound };
  // `keySalt`: 16 key bytes then 14 salt bytes. Check valid() after.
  SrtpSession(Direction direction, const std::vector<std::uint8_t>& keySalt);
  ~SrtpSession();
  SrtpSession(const SrtpSession&) = delete;
  SrtpSession& operator=(const SrtpSession&) = delete;
  bool valid() const { return session_ != nullptr; }

  // In place; the packet grows by the authentication tag (and the SRTCP index). False on failure.
  bool protectRtp(std::vector<std::uint8_t>& packet);
  bool protectRtcp(std::vector<std::uint8_t>& packet);
  bool unprotectRtcp(std::vector<std::uint8_t>& packet);

  static constexpr std::size_t kKeySaltLength = 30;
  static constexpr std::size_t kMaxTrailer = 148;  // SRTP_MAX_TRAILER_LEN of libsrtp2

 private:
  std::mutex mutex_;
  void* session_ = nullptr;  // srtp_t
};

}  // namespace webrtc
