#pragma once

// The TLS client of the library on OpenSSL: SslContext holds one client context, and
// SecuredSocketLayer one TLS session on a connected socket.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zmpcommon/bytebuffer.h"

struct ssl_ctx_st;
struct ssl_st;
struct x509_store_ctx_st;

namespace zmp {

class SslContext : public std::enable_shared_from_this<SslContext> {
 public:
  // A client context of the general TLS client method; trusts the default roots of the
  // platform (which SSL_CERT_FILE and SSL_CERT_DIR can point elsewhere).
  SslContext();
  ~SslContext();
  SslContext(const SslContext&) = delete;
  SslContext& operator=(const SslContext&) = delete;

  void SetOptions(int options);
  void SetVerify(int (*callback)(int, x509_store_ctx_st*));
  ssl_ctx_st* Get() const { return m_Context; }

 private:
  ssl_ctx_st* m_Context = nullptr;
};

// One TLS session. The socket is used non-blocking: a read or write that would block waits in
// poll() without holding the session's lock, so that the reader and the writer thread can
// share the session (the TLS library allows one thread in it at a time). Writes go out with
// MSG_NOSIGNAL, so a closed peer never raises SIGPIPE.
class SecuredSocketLayer : public std::enable_shared_from_this<SecuredSocketLayer> {
 public:
  explicit SecuredSocketLayer(std::shared_ptr<SslContext> context);
  ~SecuredSocketLayer();
  SecuredSocketLayer(const SecuredSocketLayer&) = delete;
  SecuredSocketLayer& operator=(const SecuredSocketLayer&) = delete;

  // Server name to send and to check the certificate against; a literal address is checked
  // as an address and sent as no name.
  bool SetPeerName(const std::string& host);
  // Attaches the socket and runs the client handshake within `timeout`; 1 on success.
  int SslConnect(int socket, std::chrono::milliseconds timeout);
  // One TLS write of all `length` bytes; the bytes written, or a value <= 0 on failure.
  // `timeout` 0 waits without limit for room in the socket.
  int SslWrite(const void* data, unsigned long length, std::chrono::milliseconds timeout = {});
  // Up to `maxLength` bytes; an empty pointer at the end of the stream or on an error.
  std::shared_ptr<IByteBuffer> SslRead(unsigned long maxLength);
  // Sends the close notify once, if the session is still sound.
  void Shutdown();

 private:
  // Waits until the socket allows the operation the TLS library asked for.
  bool WaitFor(int sslError, std::chrono::steady_clock::time_point deadline, bool bounded);

  std::shared_ptr<SslContext> m_Context;
  ssl_st* m_Ssl = nullptr;
  std::mutex m_Lock;
  int m_Socket = -1;
  bool m_Connected = false;
  bool m_Broken = false;
  bool m_ShutDown = false;
  std::vector<std::byte> m_ReadBuffer;
};

}  // namespace zmp
