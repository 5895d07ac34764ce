#include "zmpnetworkio/securedconnectionio.h"

#include <openssl/x509.h>

#include <climits>

#include "zmpcommon/logger.h"
#include "zmpcommon/zmpassert.h"

namespace zmp {

SecuredConnectionIO::SecuredConnectionIO()
    : m_Context(CreateClientCtx(true, &SecuredConnectionIO::VerifyCallback)) {
  m_SecureLayer = std::make_shared<SecuredSocketLayer>(m_Context);
}

std::shared_ptr<SslContext> SecuredConnectionIO::CreateClientCtx(bool verifyPeer,
                                                                 int (*callback)(int, x509_store_ctx_st*)) {
  if (!verifyPeer) ZMP_ASSERT(!callback);
  auto context = std::make_shared<SslContext>();
  context->SetOptions(0);
  if (verifyPeer) context->SetVerify(callback);
  return context;
}

int SecuredConnectionIO::VerifyCallback(int preverifyOk, x509_store_ctx_st* store) {
  if (preverifyOk == 0) {
    const int depth = X509_STORE_CTX_get_error_depth(store);
    const int error = X509_STORE_CTX_get_error(store);
    (void)depth;
    ZMP_LOG(NsCommon::kLogLevel_Trace,
            "[SecureConnection in/out]: Certificate verification: %s", X509_verify_cert_error_string(error));
  }
  return preverifyOk;
}

bool SecuredConnectionIO::connectInternal(sockaddr* address, int length, bool viaProxy) {
  if (!ConnectionIO::connectInternal(address, length, viaProxy)) return false;
  return viaProxy || connectSecure();
}

bool SecuredConnectionIO::connectSecure() {
  if (!m_SecureLayer->SetPeerName(RemoteHost())) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[SecureConnection in/out]: Could not set the server name to verify");
    return false;
  }
  if (m_SecureLayer->SslConnect(Socket(), ConnectTimeout()) == 1) return true;
  SetFailureReason("TLS handshake failed (is the server speaking TLS, and is its certificate trusted?)");
  return false;
}

std::shared_ptr<IByteBuffer> SecuredConnectionIO::readInternal() { return m_SecureLayer->SslRead(kReadBufferSize); }

int SecuredConnectionIO::writeInternal(DataSegments* segments) {
  long long total = 0;
  const iovec* segment = segments->Data();
  for (std::size_t i = 0; i < segments->Count(); ++i, ++segment) {
    if (segment->iov_len == 0) continue;
    const int written = m_SecureLayer->SslWrite(segment->iov_base, segment->iov_len, SendTimeout());
    if (written <= 0) return -1;
    total += written;
  }
  return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

void SecuredConnectionIO::SetConnectedSocket(int /*descriptor*/) {}

void SecuredConnectionIO::shutdownSecure() { m_SecureLayer->Shutdown(); }

}  // namespace zmp
