#include "tlstestclient.h"

#include <fcntl.h>
#include <signal.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <memory>

#include "testpeers/loopbacksocket.h"

namespace quenth::testpeers {
namespace {

struct ContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SessionFree {
  void operator()(SSL* session) const { SSL_free(session); }
};

std::string OpenSslErrors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof(line));
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

}  // namespace

TlsExchangeResult TlsExchange(std::uint16_t port, const std::filesystem::path& caFile,
                              const std::string& serverName, const std::string& verifyHost,
                              const std::string& payload) {
  using namespace std::chrono_literals;
  // A server that closes early must fail the exchange, not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  TlsExchangeResult result;
  std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
  if (!context || SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1) {
    result.error = "client context: " + OpenSslErrors();
    return result;
  }
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);

  LoopbackSocket socket;
  if (!socket.Connect(port, 5s)) {
    result.error = "TCP connect failed";
    return result;
  }
  // Blocking I/O with time-outs, so that a silent server ends the exchange instead of the test.
  ::fcntl(socket.Descriptor(), F_SETFL, ::fcntl(socket.Descriptor(), F_GETFL) & ~O_NONBLOCK);
  timeval limit{5, 0};
  ::setsockopt(socket.Descriptor(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ::setsockopt(socket.Descriptor(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));

  std::unique_ptr<SSL, SessionFree> session(SSL_new(context.get()));
  SSL* ssl = session.get();
  SSL_set_fd(ssl, socket.Descriptor());
  if (!serverName.empty()) SSL_set_tlsext_host_name(ssl, serverName.c_str());
  SSL_set1_host(ssl, verifyHost.c_str());
  const int connected = SSL_connect(ssl);
  result.verify_result = SSL_get_verify_result(ssl);
  if (connected != 1) {
    result.error = "handshake: SSL_get_error " + std::to_string(SSL_get_error(ssl, connected)) +
                   ": " + OpenSslErrors();
    return result;
  }
  result.handshake_ok = true;
  if (SSL_write(ssl, payload.data(), static_cast<int>(payload.size())) <= 0) {
    result.error = "write: " + OpenSslErrors();
    return result;
  }
  char buffer[4096];
  while (result.answer.size() < payload.size()) {
    const int got = SSL_read(ssl, buffer, sizeof(buffer));
    if (got <= 0) break;
    result.answer.append(buffer, static_cast<std::size_t>(got));
  }
  SSL_shutdown(ssl);
  return result;
}

}  // namespace quenth::testpeers
