#pragma once

#include "rtmfp/AesCipher.h"
#include "rtmfp/DiffieHellman.h"
#include "rtmfp/RangeSet.h"
#include "rtmfp/Sha256Context.h"

// The keys of one session: the two ciphers, the HMAC contexts and the sequence numbers as
// negotiated, and the material of the key agreement until the keys exist. The crypto adapter
// makes, negotiates and uses it; the session only holds it.
class SessionCrypto : public RtmfpObject {
public:
    static constexpr uint32_t kNonceBytes = 32;

    SessionCrypto() = default;
    ~SessionCrypto() override;

    // Negotiation modes (see CryptoAdapter).
    int32_t m_hmacSendMode = 0;
    uint32_t m_hmacSendLength = 0;
    int32_t m_hmacRecvMode = 0;
    uint32_t m_hmacRecvLength = 0;
    int32_t m_seqSendMode = 0;
    int32_t m_seqRecvMode = 0;
    uint64_t m_nextSequence = 0;

    int32_t m_group = -1;
    AesCipher* m_encrypt = nullptr;
    AesCipher* m_decrypt = nullptr;
    HmacSha256Context* m_sendHmac = nullptr;
    HmacSha256Context* m_recvHmac = nullptr;
    RangeSet* m_received = nullptr;
    DiffieHellman* m_dh = nullptr;
    RtmfpBuffer* m_nearComponent = nullptr;
    RtmfpBuffer* m_farComponent = nullptr;
    // The derived keys as bytes (for peers' tools that read our packets); cleared with the object.
    uint8_t m_encryptKey[16] = {};
    uint8_t m_decryptKey[16] = {};
    uint8_t m_sendHmacKey[32] = {};
    uint8_t m_recvHmacKey[32] = {};
    uint8_t m_nearNonce[kNonceBytes] = {};
    uint8_t m_farNonce[kNonceBytes] = {};
    bool m_keyed = false;

    bool sendsHmac() const { return m_sendHmac != nullptr && m_hmacSendLength > 0; }
    bool checksHmac() const { return m_recvHmac != nullptr && m_hmacRecvLength > 0; }
    bool sendsSequence() const { return m_seqSendMode == 1; }
    bool checksSequence() const { return m_received != nullptr; }

    // Keys both ciphers with one AES-128 key (the startup context).
    bool setStaticKey(const uint8_t* key);
    // Derives ciphers, HMAC keys and nonces from the agreed secret and the two components; the
    // key agreement's material is released.
    bool computeKeys(const uint8_t* secret, uint32_t secretLength);

    // Header, padding to whole blocks and the checksum or HMAC; false when out cannot hold it.
    bool protect(const uint8_t* plaintext, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* outLength);
    // The body after the header, padding included, moved to the front of out.
    bool unprotect(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* outLength);

    void dropAgreement();
};
