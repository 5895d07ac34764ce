#include "rtmfp/SessionCrypto.h"

#include <cstring>

#include "rtmfp/PacketFormat.h"

namespace {
constexpr uint32_t kBlock = AesCipher::kBlockBytes;
constexpr uint32_t kSequenceWindow = 32;
// A sequence number must end within the first 14 bytes of the plaintext.
constexpr uint32_t kSequenceArea = 14;

template <class T>
void dropObject(T*& object) {
    if (object != nullptr) object->release();
    object = nullptr;
}

bool sameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
    // Every byte is looked at, so that the time taken tells nothing about where a MAC differs.
    uint8_t difference = 0;
    for (uint32_t i = 0; i < n; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}
}  // namespace

SessionCrypto::~SessionCrypto() {
    dropObject(m_encrypt);
    dropObject(m_decrypt);
    dropObject(m_sendHmac);
    dropObject(m_recvHmac);
    dropObject(m_received);
    dropAgreement();
    std::memset(m_nearNonce, 0, sizeof(m_nearNonce));
    std::memset(m_farNonce, 0, sizeof(m_farNonce));
    std::memset(m_encryptKey, 0, sizeof(m_encryptKey));
    std::memset(m_decryptKey, 0, sizeof(m_decryptKey));
    std::memset(m_sendHmacKey, 0, sizeof(m_sendHmacKey));
    std::memset(m_recvHmacKey, 0, sizeof(m_recvHmacKey));
}

void SessionCrypto::dropAgreement() {
    dropObject(m_dh);
    dropObject(m_nearComponent);
    dropObject(m_farComponent);
}

bool SessionCrypto::setStaticKey(const uint8_t* key) {
    dropObject(m_encrypt);
    dropObject(m_decrypt);
    m_encrypt = new AesCipher();
    m_decrypt = new AesCipher();
    m_keyed = m_encrypt->setKey(key, 0, false) && m_decrypt->setKey(key, 0, true);
    std::memcpy(m_encryptKey, key, 16);
    std::memcpy(m_decryptKey, key, 16);
    return m_keyed;
}

bool SessionCrypto::computeKeys(const uint8_t* secret, uint32_t secretLength) {
    if (secret == nullptr || m_nearComponent == nullptr || m_farComponent == nullptr) return false;
    const RtmfpBuffer& nearPart = *m_nearComponent;
    const RtmfpBuffer& farPart = *m_farComponent;
    uint8_t a[32], b[32], encryptKey[32], decryptKey[32], hmacKey[32];
    bool ok = hmacSha256Digest(farPart.data(), farPart.length(), nearPart.data(), nearPart.length(), a) &&
              hmacSha256Digest(nearPart.data(), nearPart.length(), farPart.data(), farPart.length(), b) &&
              hmacSha256Digest(secret, secretLength, a, 32, encryptKey) &&
              hmacSha256Digest(secret, secretLength, b, 32, decryptKey) &&
              hmacSha256Digest(secret, secretLength, nearPart.data(), nearPart.length(), m_nearNonce) &&
              hmacSha256Digest(secret, secretLength, farPart.data(), farPart.length(), m_farNonce);
    if (ok) {
        dropObject(m_encrypt);
        dropObject(m_decrypt);
        m_encrypt = new AesCipher();
        m_decrypt = new AesCipher();
        ok = m_encrypt->setKey(encryptKey, 0, false) && m_decrypt->setKey(decryptKey, 0, true);
        std::memcpy(m_encryptKey, encryptKey, 16);
        std::memcpy(m_decryptKey, decryptKey, 16);
    }
    if (ok && m_sendHmac != nullptr) {
        ok = hmacSha256Digest(secret, secretLength, encryptKey, 32, hmacKey) && m_sendHmac->setKey(hmacKey, 32);
        std::memcpy(m_sendHmacKey, hmacKey, 32);
    }
    if (ok && m_recvHmac != nullptr) {
        ok = hmacSha256Digest(secret, secretLength, decryptKey, 32, hmacKey) && m_recvHmac->setKey(hmacKey, 32);
        std::memcpy(m_recvHmacKey, hmacKey, 32);
    }
    std::memset(a, 0, sizeof(a));
    std::memset(b, 0, sizeof(b));
    std::memset(encryptKey, 0, sizeof(encryptKey));
    std::memset(decryptKey, 0, sizeof(decryptKey));
    std::memset(hmacKey, 0, sizeof(hmacKey));
    if (!ok) return false;
    dropAgreement();
    m_keyed = true;
    return true;
}

bool SessionCrypto::protect(const uint8_t* plaintext, uint32_t length, uint8_t* out, uint32_t capacity,
                            uint32_t* outLength) {
    if (!m_keyed || m_encrypt == nullptr || out == nullptr || (plaintext == nullptr && length != 0)) return false;
    uint8_t header[kVluMaxBytes + 2];
    uint32_t headerLength = 0;
    const bool hmac = sendsHmac();
    if (sendsSequence()) headerLength = encodeVlu(m_nextSequence, header);
    const uint32_t checksumAt = headerLength;
    if (!hmac) headerLength += 2;
    const uint64_t unpadded = static_cast<uint64_t>(headerLength) + length;
    const uint64_t padded = (unpadded + kBlock - 1) / kBlock * kBlock;
    const uint32_t tag = hmac ? m_hmacSendLength : 0;
    if (padded == 0 || padded + tag > capacity) return false;
    std::memmove(out + headerLength, plaintext, length);
    std::memcpy(out, header, headerLength);
    std::memset(out + unpadded, 0xff, static_cast<size_t>(padded - unpadded));
    if (!hmac) {
        const uint32_t body = checksumAt + 2;
        const uint16_t sum = RtmfpBuffer::internetChecksum(out + body, static_cast<uint32_t>(padded) - body);
        out[checksumAt] = static_cast<uint8_t>(sum >> 8);
        out[checksumAt + 1] = static_cast<uint8_t>(sum);
    }
    uint8_t chain[kBlock] = {};
    if (!m_encrypt->encryptCbc(chain, out, static_cast<uint32_t>(padded / kBlock), out)) return false;
    if (hmac) {
        uint8_t mac[Sha256Context::kDigestBytes];
        m_sendHmac->reset();
        if (!m_sendHmac->update(out, padded) || !m_sendHmac->final(mac)) return false;
        std::memcpy(out + padded, mac, tag);
    }
    if (sendsSequence()) ++m_nextSequence;
    if (outLength != nullptr) *outLength = static_cast<uint32_t>(padded) + tag;
    return true;
}

bool SessionCrypto::unprotect(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t capacity,
                              uint32_t* outLength) {
    if (!m_keyed || m_decrypt == nullptr || packet == nullptr || out == nullptr) return false;
    const bool hmac = checksHmac();
    const uint32_t tag = hmac ? m_hmacRecvLength : 0;
    if (length < tag + kBlock || (length - tag) % kBlock != 0) return false;
    const uint32_t cipherLength = length - tag;
    if (cipherLength > capacity) return false;
    if (hmac) {
        uint8_t mac[Sha256Context::kDigestBytes];
        m_recvHmac->reset();
        if (!m_recvHmac->update(packet, cipherLength) || !m_recvHmac->final(mac)) return false;
        if (!sameBytes(mac, packet + cipherLength, tag)) return false;
    }
    uint8_t chain[kBlock] = {};
    if (!m_decrypt->decryptCbc(chain, packet, cipherLength / kBlock, out)) return false;
    uint32_t headerLength = 0;
    uint64_t sequence = 0;
    if (checksSequence()) {
        const uint32_t area = cipherLength < kSequenceArea ? cipherLength : kSequenceArea;
        headerLength = decodeVlu(out, &sequence, out + area);
        if (headerLength == 0 || m_received->contains(sequence)) return false;
    }
    if (!hmac) {
        if (headerLength + 2 > cipherLength) return false;
        const uint16_t sent = static_cast<uint16_t>(out[headerLength] << 8 | out[headerLength + 1]);
        headerLength += 2;
        if (RtmfpBuffer::internetChecksum(out + headerLength, cipherLength - headerLength) != sent) return false;
    }
    if (checksSequence()) {
        m_received->add(sequence);
        // Numbers far below the newest are refused from now on, so the set stays small.
        if (m_received->rangeCount() > 1 && sequence > kSequenceWindow) {
            m_received->addRange(0, sequence - kSequenceWindow);
        }
    }
    const uint32_t bodyLength = cipherLength - headerLength;
    std::memmove(out, out + headerLength, bodyLength);
    if (outLength != nullptr) *outLength = bodyLength;
    return true;
}
