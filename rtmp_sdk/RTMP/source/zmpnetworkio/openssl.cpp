#include "zmpnetworkio/openssl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <gsl/narrow>

#include "zmpcommon/logger.h"

namespace zmp {

namespace {

using Clock = std::chrono::steady_clock;

int SocketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

bool Retryable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int SocketWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(SocketOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  if (n < 0 && Retryable(errno)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int SocketRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(SocketOf(bio), data, static_cast<std::size_t>(length), 0);
  if (n < 0 && Retryable(errno)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

long SocketControl(BIO* bio, int command, long /*number*/, void* pointer) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_C_GET_FD:
      if (pointer) *static_cast<int*>(pointer) = SocketOf(bio);
      return SocketOf(bio);
    default:
      return 0;
  }
}

int SocketCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

int SocketDestroy(BIO* /*bio*/) { return 1; }  // the transport owns the descriptor

// A socket BIO that writes with MSG_NOSIGNAL: the stock one writes with write(), which raises
// SIGPIPE on a connection the peer has closed.
BIO_METHOD* NoSignalSocketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "socket without SIGPIPE");
    BIO_meth_set_write(m, SocketWrite);
    BIO_meth_set_read(m, SocketRead);
    BIO_meth_set_ctrl(m, SocketControl);
    BIO_meth_set_create(m, SocketCreate);
    BIO_meth_set_destroy(m, SocketDestroy);
    return m;
  }();
  return method;
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace

SslContext::SslContext() {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS |
                       OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                   nullptr);
  m_Context = SSL_CTX_new(TLS_client_method());
  if (!m_Context) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[SecureConnection in/out]: Could not create the TLS context: %s",
            ERR_error_string(ERR_get_error(), nullptr));
    return;
  }
  if (SSL_CTX_set_default_verify_paths(m_Context) != 1) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[SecureConnection in/out]: Could not load the trusted root certificates");
  }
  SSL_CTX_set_mode(m_Context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

SslContext::~SslContext() { SSL_CTX_free(m_Context); }

void SslContext::SetOptions(int options) {
  if (m_Context) SSL_CTX_set_options(m_Context, static_cast<std::uint64_t>(options));
}

void SslContext::SetVerify(int (*callback)(int, x509_store_ctx_st*)) {
  if (m_Context) SSL_CTX_set_verify(m_Context, SSL_VERIFY_PEER, callback);
}

SecuredSocketLayer::SecuredSocketLayer(std::shared_ptr<SslContext> context) : m_Context(std::move(context)) {
  if (m_Context && m_Context->Get()) m_Ssl = SSL_new(m_Context->Get());
}

SecuredSocketLayer::~SecuredSocketLayer() {
  // The close notify went out in Shutdown(); by now the descriptor may be closed and reused,
  // so nothing is written here.
  SSL_free(m_Ssl);
}

bool SecuredSocketLayer::SetPeerName(const std::string& host) {
  if (!m_Ssl) return false;
  if (IsAddressLiteral(host)) {
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_Ssl), host.c_str()) == 1;
  }
  SSL_set_hostflags(m_Ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set_tlsext_host_name(m_Ssl, host.c_str()) == 1 && SSL_set1_host(m_Ssl, host.c_str()) == 1;
}

bool SecuredSocketLayer::WaitFor(int sslError, Clock::time_point deadline, bool bounded) {
  const short events = sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
  for (;;) {
    int wait = -1;
    if (bounded) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      wait = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    pollfd entry{m_Socket, events, 0};
    const int rc = ::poll(&entry, 1, wait);
    if (rc < 0 && errno == EINTR) continue;
    // Readiness, a hang-up or an error: the next TLS call tells which.
    return rc > 0;
  }
}

int SecuredSocketLayer::SslConnect(int socket, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_Lock);
  if (!m_Ssl) return 0;
  m_Socket = socket;
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return 0;
  BIO* bio = BIO_new(NoSignalSocketMethod());
  if (!bio) return 0;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket)));
  SSL_set_bio(m_Ssl, bio, bio);
  SSL_set_connect_state(m_Ssl);

  const auto deadline = Clock::now() + timeout;
  for (;;) {
    ERR_clear_error();
    const int rc = SSL_connect(m_Ssl);
    if (rc == 1) {
      m_Connected = true;
      return rc;
    }
    const int error = SSL_get_error(m_Ssl, rc);
    if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || !WaitFor(error, deadline, true)) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[SecureConnection in/out]: TLS handshake failed: SSL_get_error = %d %s", error,
              error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE
                  ? "(timed out)"
                  : ERR_error_string(ERR_peek_last_error(), nullptr));
      m_Broken = true;
      return rc == 1 ? 0 : rc;
    }
  }
}

int SecuredSocketLayer::SslWrite(const void* data, unsigned long length, std::chrono::milliseconds timeout) {
  const int size = gsl::narrow<int>(length);
  if (size == 0) return 0;
  const bool bounded = timeout.count() > 0;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int error;
    {
      std::lock_guard lock(m_Lock);
      if (!m_Connected || m_Broken || m_ShutDown) return -1;
      ERR_clear_error();
      const int rc = SSL_write(m_Ssl, data, size);
      if (rc > 0) return rc;
      error = SSL_get_error(m_Ssl, rc);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        m_Broken = true;
        return -1;
      }
    }
    if (!WaitFor(error, deadline, bounded)) return -1;
  }
}

std::shared_ptr<IByteBuffer> SecuredSocketLayer::SslRead(unsigned long maxLength) {
  if (m_ReadBuffer.size() < maxLength) m_ReadBuffer.resize(maxLength);
  const int size = gsl::narrow<int>(m_ReadBuffer.size());
  for (;;) {
    int error;
    int rc;
    {
      std::lock_guard lock(m_Lock);
      if (!m_Connected || m_Broken || m_ShutDown) return {};
      ERR_clear_error();
      rc = SSL_read(m_Ssl, m_ReadBuffer.data(), size);
      if (rc > 0) {
        auto* bytes = new std::byte[static_cast<std::size_t>(rc)];
        std::memcpy(bytes, m_ReadBuffer.data(), static_cast<std::size_t>(rc));
        return IByteBuffer::Create(static_cast<unsigned>(rc), bytes);
      }
      error = SSL_get_error(m_Ssl, rc);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        if (error != SSL_ERROR_ZERO_RETURN) m_Broken = true;
      }
    }
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (WaitFor(error, {}, false)) continue;
    }
    ZMP_LOG(NsCommon::kLogLevel_Error, "[Connection in/out]: Read Error SSL_get_error = %d bytesRead = %d ", error, rc);
    return {};
  }
}

void SecuredSocketLayer::Shutdown() {
  std::lock_guard lock(m_Lock);
  if (!m_Connected || m_Broken || m_ShutDown) {
    m_ShutDown = true;
    return;
  }
  m_ShutDown = true;
  ERR_clear_error();
  SSL_shutdown(m_Ssl);
}

}  // namespace zmp
