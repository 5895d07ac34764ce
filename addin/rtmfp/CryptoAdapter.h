#pragma once

#include "rtmfp/Certificate.h"
#include "rtmfp/RandomSource.h"
#include "rtmfp/SessionCrypto.h"
#include "rtmfp/UInt256.h"

// The instance's identity and the cryptography of its sessions: a static Diffie-Hellman
// identity (group 2) as certificate, key components and session keys, and the protection of every
// packet (AES-128-CBC with a checksum or a truncated HMAC, optional sequence numbers).
// Heap results (component bytes, certificate and EPD copies, signatures) are freed with RtmfpFree.
class CryptoAdapter : public RtmfpObject {
public:
    static constexpr uint32_t kStaticKeyBytes = 16;
    static constexpr uint32_t kDefaultHmacLength = 10;

    // Null when the random source cannot give the static private key (an adapter without one
    // must not be used). Without a source the system's is used. A server's certificate says it
    // accepts ancillary data, so that clients reach it without knowing its identity.
    static CryptoAdapter* create(RandomSource* random, const char* hostname, bool acceptsAncillaryData = false);
    ~CryptoAdapter() override;

    virtual bool makeInitiatorComponent(const Certificate* responder, SessionCrypto** crypto, uint8_t** bytes,
                                        uint32_t* length);
    virtual bool makeResponderComponent(const Certificate* initiator, const uint8_t* component,
                                        uint32_t componentLength, SessionCrypto** crypto, uint8_t** bytes,
                                        uint32_t* length);
    virtual bool completeInitiator(const Certificate* responder, const uint8_t* component, uint32_t length,
                                   SessionCrypto* crypto);
    virtual uint32_t nearNonce(uint8_t* out, uint32_t capacity, const SessionCrypto* crypto);
    virtual uint32_t farNonce(uint8_t* out, uint32_t capacity, const SessionCrypto* crypto);
    virtual Certificate* decodeCertificate(const uint8_t* bytes, uint32_t length);
    virtual void releaseCertificate(Certificate* certificate);
    virtual bool copyOwnCertificate(uint8_t** bytes, uint32_t* length);
    virtual bool makeSignature(const uint8_t* message, uint32_t length, uint8_t** signature, uint32_t* signatureLength);
    virtual bool checkSignature(const uint8_t* message, uint32_t length, const uint8_t* signature,
                                uint32_t signatureLength, const Certificate* certificate);
    virtual bool acceptKeying(const Certificate* certificate);
    virtual SessionCrypto* defaultSessionCrypto();
    virtual void releaseSessionCrypto(SessionCrypto* crypto);
    // Null crypto selects the default one; out must hold the padded body and the HMAC.
    virtual bool protectPacket(SessionCrypto* crypto, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                               uint32_t capacity, uint32_t* outLength);
    virtual bool unprotectPacket(SessionCrypto* crypto, const uint8_t* packet, uint32_t length, uint8_t* out,
                                 uint32_t capacity, uint32_t* outLength);
    virtual uint32_t hmacLength() { return Sha256Context::kDigestBytes; }
    virtual int compareCertificates(const Certificate* other);
    virtual Certificate* certificateOf(const RtmfpBuffer* bytes);
    virtual bool sameCertificate(const Certificate* a, const Certificate* b);
    virtual bool randomBytes(void* bytes, uint32_t length);
    virtual uint32_t hashLength() { return Sha256Context::kDigestBytes; }
    virtual bool sha256(const void* bytes, uint32_t length, uint8_t* digest);
    virtual bool hmacSha256(const void* key, uint32_t keyLength, const void* message, uint32_t length, uint8_t* mac);
    virtual bool encodeEpd(const EndpointDiscriminator* epd, uint8_t** bytes, uint32_t* length);
    virtual bool epdForCertificate(const Certificate* certificate, uint8_t** bytes, uint32_t* length);
    virtual bool epdMatchesOwn(const uint8_t* epd, uint32_t length);
    virtual bool epdMatchesCertificate(const uint8_t* epd, uint32_t length, const Certificate* certificate);
    virtual bool ringAddressOf(const uint8_t* bytes, uint32_t length, UInt256* out);
    virtual bool ownRingAddress(UInt256* out);
    virtual SessionCrypto* newSessionCrypto();

    const char* ownPeerIdHex();
    const Certificate* ownCertificate() const { return &m_ownCertificate; }
    const RtmfpBuffer& ownCertificateBytes() const { return m_certificateBytes; }

    // Negotiation settings, copied into every session made afterwards.
    void setHmacModes(int32_t sendMode, uint32_t sendLength, int32_t recvMode);
    void setSequenceModes(int32_t sendMode, int32_t recvMode);

private:
    CryptoAdapter(RandomSource* random);
    bool setUp(const char* hostname, bool acceptsAncillaryData);
    SessionCrypto* negotiatingCrypto();
    bool setUpAgreement(SessionCrypto* crypto, int32_t group);
    bool computeKeys(SessionCrypto* crypto, const uint8_t* peerKey, uint32_t peerKeyLength);

    RtmfpBuffer m_certificateBytes;
    RtmfpBuffer m_staticPrivateKey;
    RandomSource* m_random = nullptr;
    SessionCrypto* m_default = nullptr;
    EndpointDiscriminator m_ownEpd;
    Certificate m_ownCertificate;
    int32_t m_hmacSendMode = 0;
    uint32_t m_hmacSendLength = kDefaultHmacLength;
    int32_t m_hmacRecvMode = 0;
    int32_t m_seqSendMode = 0;
    int32_t m_seqRecvMode = 0;
};

// The AES-128 key of startup packets and of sessions not yet keyed: a build setting.
const uint8_t* rtmfpDefaultKey();
