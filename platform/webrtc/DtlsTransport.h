// DTLS 1.2 over the ICE component (OpenSSL) with the SRTP extension: a self-signed certificate
// of our own whose SHA-256 fingerprint goes into the offer, the peer's certificate checked against
// the fingerprint of its answer, and the SRTP keys exported when the handshake is done. Driven
// from one thread (the ICE thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace webrtc {

class DtlsCertificate {
 public:
  // A new EC P-256 key and certificate; null when OpenSSL fails.
  static std::shared_ptr<DtlsCertificate> generate();
  ~DtlsCertificate();
  // "AB:CD:..." of the certificate's DER form.
  const std::string& fingerprint() const { return fingerprint_; }
  void* key() const { return key_; }    // EVP_PKEY*
  void* cert() const { return cert_; }  // X509*

 private:
  DtlsCertificate() = default;
  void* key_ = nullptr;
  void* cert_ = nullptr;
  std::string fingerprint_;
};

struct SrtpKeys {
  std::vector<std::uint8_t> local;   // key and salt we send with
  std::vector<std::uint8_t> remote;  // key and salt the peer sends with
};

class DtlsTransport {
 public:
  using SendDatagram = std::function<void(const std::uint8_t*, std::size_t)>;
  // `server`: we wait for the peer's ClientHello (our answerer chose "active").
  DtlsTransport(std::shared_ptr<DtlsCertificate> certificate, bool server, std::string remoteFingerprint,
                SendDatagram send);
  ~DtlsTransport();
  DtlsTransport(const DtlsTransport&) = delete;
  DtlsTransport& operator=(const DtlsTransport&) = delete;

  // Sends the first flight when we are the client.
  void start();
  // A datagram whose first byte is 20 to 63.
  void receive(const std::uint8_t* data, std::size_t size);
  // Retransmits a lost flight when its timer has run out; call it now and then.
  void onTimer();
  bool connected() const { return connected_; }
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }
  const SrtpKeys& keys() const { return keys_; }

  static constexpr std::size_t kMtu = 1200;
  static constexpr std::size_t kKeyLength = 16;
  static constexpr std::size_t kSaltLength = 14;

 private:
  void advance();
  void fail(std::string why);
  bool finish();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool connected_ = false;
  bool failed_ = false;
  std::string failure_;
  SrtpKeys keys_;
};

// A fingerprint in upper-case hex pairs joined by colons, for comparison.
std::string normaliseFingerprint(const std::string& text);

}  // namespace webrtc
