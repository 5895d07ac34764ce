#include "platform/osx/PlatformSecureSocket.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "platform/PlayerTrace.h"

namespace {

// Parses every certificate of a PEM text; null when there is none or one is broken.
STACK_OF(X509) * ParseCertificates(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) return nullptr;
    STACK_OF(X509)* certificates = sk_X509_new_null();
    while (certificates != nullptr) {
        X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (certificate == nullptr) break;
        sk_X509_push(certificates, certificate);
    }
    // The reader ends on "no start line" after the last certificate; anything else is damage.
    unsigned long error = ERR_peek_last_error();
    bool clean = ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
    ERR_clear_error();
    BIO_free(bio);
    if (certificates != nullptr && (!clean || sk_X509_num(certificates) == 0)) {
        sk_X509_pop_free(certificates, X509_free);
        return nullptr;
    }
    return certificates;
}

// The descriptor of a socket BIO below, kept as its data.
int DescriptorOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// A socket BIO that sends with MSG_NOSIGNAL: OpenSSL's own writes with write(), which raises
// SIGPIPE on a connection the peer has closed. The socket owns the descriptor.
BIO_METHOD* NoSignalSocketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "secure socket");
        BIO_meth_set_write(m, [](BIO* bio, const char* data, int length) {
            BIO_clear_retry_flags(bio);
            ssize_t n = send(DescriptorOf(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
            if (n < 0 && WouldBlock(errno)) BIO_set_retry_write(bio);
            return static_cast<int>(n);
        });
        BIO_meth_set_read(m, [](BIO* bio, char* data, int length) {
            BIO_clear_retry_flags(bio);
            ssize_t n = recv(DescriptorOf(bio), data, static_cast<size_t>(length), 0);
            if (n < 0 && WouldBlock(errno)) BIO_set_retry_read(bio);
            return static_cast<int>(n);
        });
        BIO_meth_set_ctrl(m, [](BIO* bio, int command, long, void* pointer) -> long {
            if (command == BIO_CTRL_FLUSH) return 1;
            if (command != BIO_C_GET_FD) return 0;
            if (pointer != nullptr) *static_cast<int*>(pointer) = DescriptorOf(bio);
            return DescriptorOf(bio);
        });
        BIO_meth_set_create(m, [](BIO* bio) {
            BIO_set_init(bio, 1);
            return 1;
        });
        BIO_meth_set_destroy(m, [](BIO*) { return 1; });
        return m;
    }();
    return method;
}

bool IsNumericHost(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace

PlatformSecureSocket::PlatformSecureSocket(CorePlayer* player) : OSXSocket(player) {}

PlatformSecureSocket::~PlatformSecureSocket() {
    StopThread();
    if (m_ssl != nullptr) SSL_free(m_ssl);
    if (m_anchors != nullptr) sk_X509_pop_free(m_anchors, X509_free);
    if (m_chain != nullptr) sk_X509_pop_free(m_chain, X509_free);
    if (m_peerCertificate != nullptr) X509_free(m_peerCertificate);
}

bool PlatformSecureSocket::SetAnchorCertificates(const std::string& pem) {
    STACK_OF(X509)* parsed = ParseCertificates(pem);
    if (parsed == nullptr) return false;
    if (m_anchors != nullptr) sk_X509_pop_free(m_anchors, X509_free);
    m_anchors = parsed;
    return true;
}

bool PlatformSecureSocket::SetChainCertificates(const std::string& pem) {
    STACK_OF(X509)* parsed = ParseCertificates(pem);
    if (parsed == nullptr) return false;
    if (m_chain != nullptr) sk_X509_pop_free(m_chain, X509_free);
    m_chain = parsed;
    return true;
}

bool PlatformSecureSocket::Connect(const char* host, int32_t port) {
    PlayerTrace("PlatformSecureSocket::Connect %s:%d\n", host != nullptr ? host : "", port);
    return StartConnect(std::string(), host, port, &ThreadEntry);
}

bool PlatformSecureSocket::ConnectAddress(const std::string& address, const char* host, int32_t port) {
    PlayerTrace("PlatformSecureSocket::Connect %s (%s):%d\n", address.c_str(), host != nullptr ? host : "", port);
    return StartConnect(address, host, port, &ThreadEntry);
}

void PlatformSecureSocket::ThreadEntry(void* socket) {
    auto* self = static_cast<PlatformSecureSocket*>(socket);
    self->Run();
    self->SetIdle(true);
}

template <typename Call>
bool PlatformSecureSocket::WithTls(Call call) {
    TMutexLocker hold(&m_tlsLock);
    if (m_ssl == nullptr) return false;
    call(m_ssl);
    return true;
}

bool PlatformSecureSocket::Run() {
    PlayerTrace("PlatformSecureSocket::Run\n");
    if (!OpenConnection()) {
        if (!closed()) OnConnectFinished(true);
        return false;
    }
    m_phase.store(kPhaseConnected, std::memory_order_release);
    SecureSocketResult code = Handshake();
    if (closed()) return false;
    m_result.store(code, std::memory_order_release);
    bool usable = code == kSslOk;
    if (usable) m_phase.store(kPhaseSecured, std::memory_order_release);
    OnConnectFinished(!usable);
    if (usable) Transfer();
    return usable;
}

SSL_CTX* PlatformSecureSocket::MakeContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    bool ready = m_anchors != nullptr || SSL_CTX_set_default_verify_paths(context) == 1;
    for (int i = 0; ready && m_anchors != nullptr && i < sk_X509_num(m_anchors); ++i)
        ready = X509_STORE_add_cert(store, sk_X509_value(m_anchors, i)) == 1;
    // Offered certificates only help to build the chain: a chain must still end at a
    // self-signed anchor (no partial chains), so they trust nothing of their own.
    for (int i = 0; ready && m_chain != nullptr && i < sk_X509_num(m_chain); ++i)
        ready = X509_STORE_add_cert(store, sk_X509_value(m_chain, i)) == 1;
    if (!ready) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

SecureSocketResult PlatformSecureSocket::Handshake() {
    SSL_CTX* context = MakeContext();
    if (context == nullptr) return kSslApiFailure;
    SSL* ssl = SSL_new(context);
    SSL_CTX_free(context);
    if (ssl == nullptr) return kSslApiFailure;
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    BIO* bio = BIO_new(NoSignalSocketMethod());
    bool ready = bio != nullptr;
    if (ready) {
        BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(descriptor())));
        SSL_set_bio(ssl, bio, bio);
    }
    if (IsNumericHost(host())) {
        ready = ready && X509_VERIFY_PARAM_set1_ip_asc(param, host().c_str()) == 1;
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ready = ready && X509_VERIFY_PARAM_set1_host(param, host().c_str(), host().size()) == 1 &&
                SSL_set_tlsext_host_name(ssl, host().c_str()) == 1;
    }
    if (!ready) {
        SSL_free(ssl);
        return kSslApiFailure;
    }
    {
        TMutexLocker hold(&m_tlsLock);
        m_ssl = ssl;
    }
    m_phase.store(kPhaseHandshake, std::memory_order_release);

    SecureSocketResult code = kSslHandshakeFailed;
    for (;;) {
        int answer = 0;
        int error = SSL_ERROR_SSL;
        long verify = X509_V_OK;
        bool haveCertificate = false;
        if (!WithTls([&](SSL* s) {
                ERR_clear_error();
                answer = SSL_connect(s);
                error = SSL_get_error(s, answer);
                verify = SSL_get_verify_result(s);
                if (answer == 1) {
                    X509* peer = SSL_get1_peer_certificate(s);
                    haveCertificate = peer != nullptr;
                    X509_free(peer);
                }
            }))
            return kSslHandshakeFailed;
        m_verify.store(verify, std::memory_order_release);
        if (answer == 1) {
            // Verification ran with the handshake; a result other than X509_V_OK is its code, and
            // a server that showed no certificate was not verified at all.
            code = haveCertificate ? SecureSocketCodeForVerifyResult(verify) : kSslHandshakeFailed;
            break;
        }
        if (error == SSL_ERROR_WANT_READ && Wait(POLLIN)) continue;
        if (error == SSL_ERROR_WANT_WRITE && Wait(POLLOUT)) continue;
        code = verify != X509_V_OK ? SecureSocketCodeForVerifyResult(verify) : kSslHandshakeFailed;
        break;
    }
    if (code != kSslOk) {
        TMutexLocker hold(&m_tlsLock);
        if (m_ssl != nullptr) SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    return code;
}

void PlatformSecureSocket::Transfer() {
    std::vector<uint8_t> chunk(kReadChunk);
    while (!closed()) {
        bool waitWritable = false;
        std::vector<uint8_t> pending = PeekOutput(kWriteChunk);
        if (!pending.empty()) {
            int written = 0;
            int error = SSL_ERROR_NONE;
            if (!WithTls([&](SSL* s) {
                    ERR_clear_error();
                    written = SSL_write(s, pending.data(), static_cast<int>(pending.size()));
                    error = SSL_get_error(s, written);
                }))
                return;
            if (written > 0) {
                uint32_t left = Consumed(static_cast<size_t>(written));
                if (!closed()) OnOutputProgress(left, outputTotal());
                continue;
            }
            if (error == SSL_ERROR_WANT_WRITE) {
                waitWritable = true;
            } else if (error != SSL_ERROR_WANT_READ) {
                if (!closed()) OnPeerClosed();
                return;
            }
        }
        for (;;) {
            int got = 0;
            int error = SSL_ERROR_NONE;
            if (!WithTls([&](SSL* s) {
                    ERR_clear_error();
                    got = SSL_read(s, chunk.data(), static_cast<int>(chunk.size()));
                    error = SSL_get_error(s, got);
                }))
                return;
            if (got > 0) {
                if (closed()) return;
                OnDataReceived(false, chunk.data(), static_cast<size_t>(got));
                continue;
            }
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
            // The peer's close_notify, its bare end of stream, or a broken record.
            if (closed()) return;
            if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL)
                OnPeerClosed();
            else
                OnDataReceived(true, nullptr, 0);
            return;
        }
        if (!Wait(static_cast<short>(POLLIN | (waitWritable ? POLLOUT : 0)))) return;
    }
}

void PlatformSecureSocket::Close() {
    int32_t phase = m_phase.load(std::memory_order_acquire);
    if (phase == kPhaseHandshake || phase == kPhaseSecured) {
        TMutexLocker hold(&m_tlsLock);
        if (m_ssl != nullptr) {
            // A close_notify where the socket can take it, without waiting for the peer's.
            if (phase == kPhaseSecured) SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
            m_ssl = nullptr;
            PlayerTrace("SSL connection closed.\n");
        }
    }
    m_phase.store(kPhaseNone, std::memory_order_release);
    OSXSocket::Close();
}

X509* PlatformSecureSocket::PeerCertificate() {
    TMutexLocker hold(&m_tlsLock);
    if (m_peerCertificate == nullptr && m_ssl != nullptr && m_phase.load() == kPhaseSecured)
        m_peerCertificate = SSL_get1_peer_certificate(m_ssl);
    return m_peerCertificate;
}
