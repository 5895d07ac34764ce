#pragma once
// The secure socket of the platform: TLS on OpenSSL over an OSXSocket, with the server's chain
// verified against the anchors (the system's roots when none are given) and its name checked
// against the host. A failed verification is never a success: the connection result is the
// verification's own code.
//
// Lock order: the TLS lock before the socket's own locks; no event is raised under any of them.
// The TLS lock is held for each TLS call, never across a wait, so a close from the player's
// thread reaches the context while the connect thread waits for the peer.

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/TMutex.h"
#include "platform/osx/CertificateFields.h"
#include "platform/osx/OSXSocket.h"
#include "platform/osx/SecureSocketResult.h"

class PlatformSecureSocket : public OSXSocket {
public:
    static constexpr int32_t kPhaseNone = 0;
    static constexpr int32_t kPhaseConnected = 1;
    static constexpr int32_t kPhaseHandshake = 2;
    static constexpr int32_t kPhaseSecured = 3;
    static constexpr size_t kReadChunk = 16384;
    static constexpr size_t kWriteChunk = 16384;

    explicit PlatformSecureSocket(CorePlayer* player);
    ~PlatformSecureSocket() override;

    // Certificates in PEM: anchors trusted as roots of the server's chain (in place of the
    // system's), and further ones offered for building the chain. False when one does not parse.
    bool SetAnchorCertificates(const std::string& pem);
    bool SetChainCertificates(const std::string& pem);

    // Starts the connect thread: to the host by name, or to a numeric address while the host
    // still names the server for its certificate.
    bool Connect(const char* host, int32_t port);
    bool ConnectAddress(const std::string& address, const char* host, int32_t port);

    void Close() override;

    int32_t handshakePhase() const { return m_phase.load(std::memory_order_acquire); }
    int32_t connectionResult() const { return m_result.load(std::memory_order_acquire); }
    // OpenSSL's verification result of the last handshake (X509_V_OK before one).
    long verifyResult() const { return m_verify.load(std::memory_order_acquire); }
    // The server's certificate, fetched on first use; null when not secured.
    X509* PeerCertificate();

    // The fields of the server's certificate (CertificateFields.h), for the script's
    // certificate objects.
    using NameAttribute = CertificateFields::NameAttribute;
    static constexpr NameAttribute kCommonName = CertificateFields::kCommonName;
    static constexpr NameAttribute kOrganization = CertificateFields::kOrganization;
    static constexpr NameAttribute kOrganizationalUnit = CertificateFields::kOrganizationalUnit;
    static constexpr NameAttribute kLocality = CertificateFields::kLocality;
    static constexpr NameAttribute kStateOrProvince = CertificateFields::kStateOrProvince;
    static constexpr NameAttribute kCountry = CertificateFields::kCountry;
    bool HasPeerCertificate();
    bool HasCertificateName(bool isSubject);
    int32_t GetCertificateVersion();
    bool GetSerialNumber(std::vector<uint8_t>* bytes);
    std::optional<std::string> GetSignatureAlgorithm();
    bool GetSignatureAlgorithmParams(std::vector<uint8_t>* bytes);
    std::optional<std::string> GetSubjectPublicKeyAlgorithm();
    bool GetSubjectPublicKey(std::vector<uint8_t>* bytes);
    bool GetIssuerUniqueID(std::vector<uint8_t>* bytes);
    bool GetSubjectUniqueID(std::vector<uint8_t>* bytes);
    bool GetEncoded(std::vector<uint8_t>* bytes);
    bool GetValidity(bool end, std::tm* fields);
    std::optional<std::string> GetNameAttribute(bool isSubject, NameAttribute attribute);
    std::optional<std::string> GetNameText(bool isSubject);

    // The connect thread's entry: Run, then the idle flag, as its last access to the socket.
    static void ThreadEntry(void* socket);

protected:
    // TCP connect, handshake and connection result; then, while usable, the transfer until the
    // socket closes. Answers whether the socket was usable.
    bool Run();

private:
    // The handshake's code; the context is kept in m_ssl while it runs.
    SecureSocketResult Handshake();
    SSL_CTX* MakeContext();
    void Transfer();
    // One TLS call under the TLS lock; false when the context is gone (closed).
    template <typename Call>
    bool WithTls(Call call);

    std::atomic<int32_t> m_phase{kPhaseNone};
    SSL* m_ssl = nullptr;  // under m_tlsLock
    TMutex m_tlsLock;
    std::atomic<int32_t> m_result{kSslNoConnection};
    std::atomic<long> m_verify{0};
    STACK_OF(X509) * m_anchors = nullptr;
    STACK_OF(X509) * m_chain = nullptr;
    X509* m_peerCertificate = nullptr;  // under m_tlsLock
};
