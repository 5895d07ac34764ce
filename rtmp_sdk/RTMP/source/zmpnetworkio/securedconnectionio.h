#pragma once

// The TLS transport: ConnectionIO with the socket wrapped in a TLS client session. The server
// certificate is verified against the trusted roots and the host name given to Connect, which
// is also sent as the server name.

#include <memory>

#include "zmpnetworkio/connectionio.h"
#include "zmpnetworkio/openssl.h"

namespace zmp {

class SecuredConnectionIO : public ConnectionIO {
 public:
  SecuredConnectionIO();

  // A client context; with `verifyPeer` the server is verified and `callback` sees each check.
  static std::shared_ptr<SslContext> CreateClientCtx(bool verifyPeer,
                                                     int (*callback)(int, x509_store_ctx_st*));
  // Logs a failed check and keeps its result, so that a failed check fails the handshake.
  static int VerifyCallback(int preverifyOk, x509_store_ctx_st* store);

  bool connectInternal(sockaddr* address, int length, bool viaProxy) override;
  bool connectSecure() override;
  std::shared_ptr<IByteBuffer> readInternal() override;
  int writeInternal(DataSegments* segments) override;
  void SetConnectedSocket(int descriptor) override;

 protected:
  void shutdownSecure() override;

 private:
  std::shared_ptr<SecuredSocketLayer> m_SecureLayer;
  std::shared_ptr<SslContext> m_Context;
};

}  // namespace zmp
