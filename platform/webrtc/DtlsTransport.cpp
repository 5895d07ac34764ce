#include "webrtc/DtlsTransport.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstring>

namespace webrtc {
namespace {
constexpr const char* kSrtpProfile = "SRTP_AES128_CM_SHA1_80";
constexpr const char* kExporterLabel = "EXTRACTOR-dtls_srtp";
constexpr long kCertificateDays = 30;
constexpr long kSecondsPerDay = 86400;
constexpr int kSerialBytes = 8;

std::string hexFingerprint(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!X509_digest(cert, EVP_sha256(), digest, &length)) return {};
  static const char* kHex = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i) text.push_back(':');
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0xf]);
  }
  return text;
}

std::string opensslError() {
  char buffer[256] = {};
  const unsigned long code = ERR_get_error();
  if (code == 0) return "no OpenSSL error";
  ERR_error_string_n(code, buffer, sizeof buffer);
  ERR_clear_error();
  return buffer;
}

// The write side of the SSL: each write is one datagram to the ICE component.
struct DatagramSink {
  DtlsTransport::SendDatagram send;
};

int sinkWrite(BIO* bio, const char* data, int size) {
  auto* sink = static_cast<DatagramSink*>(BIO_get_data(bio));
  if (sink && sink->send && size > 0) sink->send(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
  return size;
}

long sinkCtrl(BIO*, int cmd, long, void*) {
  switch (cmd) {
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
    case BIO_CTRL_DGRAM_GET_MTU: return static_cast<long>(DtlsTransport::kMtu);
    case BIO_CTRL_WPENDING:
    case BIO_CTRL_PENDING: return 0;
    default: return 0;
  }
}

int sinkCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* sinkMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quenth dtls datagrams");
    BIO_meth_set_write(m, sinkWrite);
    BIO_meth_set_ctrl(m, sinkCtrl);
    BIO_meth_set_create(m, sinkCreate);
    return m;
  }();
  return method;
}

// The peer's certificate is self-signed: it is checked against the answer's fingerprint instead.
int acceptAny(int, X509_STORE_CTX*) { return 1; }
}  // namespace

std::string normaliseFingerprint(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) || c == ':') {
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  return out;
}

std::shared_ptr<DtlsCertificate> DtlsCertificate::generate() {
  std::shared_ptr<DtlsCertificate> result(new DtlsCertificate());
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) return nullptr;
  result->key_ = key;
  X509* cert = X509_new();
  if (!cert) return nullptr;
  result->cert_ = cert;
  unsigned char serial[kSerialBytes];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  X509_set_version(cert, 2);
  X509_gmtime_adj(X509_getm_notBefore(cert), -kSecondsPerDay);
  X509_gmtime_adj(X509_getm_notAfter(cert), kCertificateDays * kSecondsPerDay);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("quenth"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  if (!X509_sign(cert, key, EVP_sha256())) return nullptr;
  result->fingerprint_ = hexFingerprint(cert);
  return result;
}

DtlsCertificate::~DtlsCertificate() {
  X509_free(static_cast<X509*>(cert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

struct DtlsTransport::Impl {
  std::shared_ptr<DtlsCertificate> certificate;
  bool server = false;
  std::string remoteFingerprint;
  DatagramSink sink;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  BIO* in = nullptr;  // owned by ssl
  ~Impl() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
};

DtlsTransport::DtlsTransport(std::shared_ptr<DtlsCertificate> certificate, bool server, std::string remoteFingerprint,
                             SendDatagram send)
    : impl_(std::make_unique<Impl>()) {
  impl_->certificate = std::move(certificate);
  impl_->server = server;
  impl_->remoteFingerprint = normaliseFingerprint(remoteFingerprint);
  impl_->sink.send = std::move(send);
  impl_->ctx = SSL_CTX_new(DTLS_method());
  if (!impl_->ctx || !impl_->certificate) {
    fail("cannot make a DTLS context");
    return;
  }
  SSL_CTX_set_min_proto_version(impl_->ctx, DTLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(impl_->ctx, DTLS1_2_VERSION);
  SSL_CTX_use_certificate(impl_->ctx, static_cast<X509*>(impl_->certificate->cert()));
  SSL_CTX_use_PrivateKey(impl_->ctx, static_cast<EVP_PKEY*>(impl_->certificate->key()));
  SSL_CTX_set_verify(impl_->ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, acceptAny);
  // SSL_CTX_set_tlsext_use_srtp returns 0 on success.
  if (SSL_CTX_set_tlsext_use_srtp(impl_->ctx, kSrtpProfile) != 0) {
    fail("cannot ask for SRTP");
    return;
  }
  SSL_CTX_set_read_ahead(impl_->ctx, 1);
  impl_->ssl = SSL_new(impl_->ctx);
  impl_->in = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(impl_->in, -1);
  BIO* out = BIO_new(sinkMethod());
  BIO_set_data(out, &impl_->sink);
  SSL_set_bio(impl_->ssl, impl_->in, out);
  SSL_set_options(impl_->ssl, SSL_OP_NO_QUERY_MTU);
  SSL_set_mtu(impl_->ssl, static_cast<long>(kMtu));
  DTLS_set_link_mtu(impl_->ssl, static_cast<long>(kMtu));
  if (server) {
    SSL_set_accept_state(impl_->ssl);
  } else {
    SSL_set_connect_state(impl_->ssl);
  }
}

DtlsTransport::~DtlsTransport() = default;

void DtlsTransport::fail(std::string why) {
  if (failed_) return;
  failed_ = true;
  failure_ = std::move(why);
}

void DtlsTransport::start() {
  if (!impl_->server) advance();
}

void DtlsTransport::receive(const std::uint8_t* data, std::size_t size) {
  if (failed_ || !impl_->ssl) return;
  BIO_write(impl_->in, data, static_cast<int>(size));
  if (!connected_) {
    advance();
    return;
  }
  // Application data is not used; reading answers alerts and closes.
  unsigned char buffer[2048];
  while (SSL_read(impl_->ssl, buffer, sizeof buffer) > 0) {
  }
  if (SSL_get_shutdown(impl_->ssl) & SSL_RECEIVED_SHUTDOWN) fail("the peer closed DTLS");
}

void DtlsTransport::onTimer() {
  if (!connected_ && !failed_ && impl_->ssl) DTLSv1_handle_timeout(impl_->ssl);
}

void DtlsTransport::advance() {
  if (failed_ || connected_) return;
  const int result = SSL_do_handshake(impl_->ssl);
  if (result == 1) {
    if (!finish()) return;
    connected_ = true;
    return;
  }
  const int error = SSL_get_error(impl_->ssl, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
  fail("DTLS handshake failed: " + opensslError());
}

bool DtlsTransport::finish() {
  X509* peer = SSL_get1_peer_certificate(impl_->ssl);
  if (!peer) {
    fail("the peer sent no certificate");
    return false;
  }
  const std::string fingerprint = hexFingerprint(peer);
  X509_free(peer);
  if (impl_->remoteFingerprint.empty() || fingerprint != impl_->remoteFingerprint) {
    fail("the peer's certificate does not match the fingerprint of its answer");
    return false;
  }
  SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(impl_->ssl);
  if (!profile || std::strcmp(profile->name, kSrtpProfile) != 0) {
    fail("the peer chose no SRTP profile of ours");
    return false;
  }
  unsigned char material[2 * (kKeyLength + kSaltLength)];
  if (SSL_export_keying_material(impl_->ssl, material, sizeof material, kExporterLabel, std::strlen(kExporterLabel),
                                 nullptr, 0, 0) != 1) {
    fail("cannot export the SRTP keys");
    return false;
  }
  // client key, server key, client salt, server salt
  auto keySalt = [&material](int side) {
    std::vector<std::uint8_t> out(material + side * kKeyLength, material + (side + 1) * kKeyLength);
    const unsigned char* salt = material + 2 * kKeyLength + side * kSaltLength;
    out.insert(out.end(), salt, salt + kSaltLength);
    return out;
  };
  const int ours = impl_->server ? 1 : 0;
  keys_.local = keySalt(ours);
  keys_.remote = keySalt(1 - ours);
  OPENSSL_cleanse(material, sizeof material);
  return true;
}

}  // namespace webrtc
