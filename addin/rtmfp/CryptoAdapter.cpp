#include "rtmfp/CryptoAdapter.h"

#include <cstring>

#include "rtmfp/PacketFormat.h"

#ifndef RTMFP_DEFAULT_KEY
#error "RTMFP_DEFAULT_KEY (16 characters) comes from the build"
#endif

namespace {
constexpr char kDefaultKeyText[] = RTMFP_DEFAULT_KEY;
static_assert(sizeof(kDefaultKeyText) == 17, "the default key is 16 characters");

constexpr uint64_t kOptionEphemeralKey = 0x0d;
constexpr uint64_t kOptionGroupSelect = 0x1d;
constexpr uint64_t kOptionExtraRandomness = 0x0e;
constexpr uint64_t kOptionHmac = 0x1a;
constexpr uint64_t kOptionSequence = 0x1e;
constexpr uint32_t kExtraRandomnessBytes = 64;
constexpr int32_t kStaticGroup = 2;

constexpr uint8_t kAsksPeer = 0x01;
constexpr uint8_t kSendsOnRequest = 0x02;
constexpr uint8_t kSends = 0x04;

// What a peer's session key component says.
struct PeerComponent {
    int32_t group = -1;
    const uint8_t* ephemeralKey = nullptr;
    uint32_t ephemeralLength = 0;
    uint8_t hmacFlags = 0;
    uint32_t hmacLength = 0;
    uint8_t sequenceFlags = 0;

    bool hmacOffered() const { return (hmacFlags & (kSendsOnRequest | kSends)) != 0 && hmacLength != 0; }
};

bool visitComponentOption(uint64_t type, const uint8_t* value, uint32_t length, void* context) {
    PeerComponent& component = *static_cast<PeerComponent*>(context);
    const uint8_t* end = value + length;
    if (type == kOptionEphemeralKey || type == kOptionGroupSelect) {
        if (component.group >= 0) return false;
        uint64_t group = 0;
        const uint32_t n = decodeVlu(value, &group, end);
        if (n == 0 || (group != 2 && group != 5 && group != 14)) return false;
        component.group = static_cast<int32_t>(group);
        if (type == kOptionEphemeralKey) {
            component.ephemeralKey = value + n;
            component.ephemeralLength = length - n;
        }
    } else if (type == kOptionHmac) {
        if (length == 0) return false;
        uint64_t hmacLength = 0;
        if (decodeVlu(value + 1, &hmacLength, end) == 0) return false;
        const bool sends = (value[0] & (kSendsOnRequest | kSends)) != 0;
        if (sends ? (hmacLength < 4 || hmacLength > 32) : hmacLength != 0) return false;
        component.hmacFlags = value[0];
        component.hmacLength = static_cast<uint32_t>(hmacLength);
    } else if (type == kOptionSequence) {
        if (length == 0) return false;
        component.sequenceFlags = value[0];
    }
    return true;
}

// Every option of the component; markers between options are skipped.
bool parseComponent(const uint8_t* bytes, uint32_t length, PeerComponent* component) {
    if (bytes == nullptr || length == 0) return false;
    const uint8_t* cursor = bytes;
    const uint8_t* end = bytes + length;
    while (cursor < end) {
        uint32_t used = 0;
        if (!parseOptionList(cursor, end, visitComponentOption, component, &used) || used == 0) return false;
        cursor += used;
    }
    return true;
}

uint8_t offerFlags(int32_t sendMode, int32_t recvMode) {
    uint8_t flags = 0;
    if (recvMode == 1 || recvMode == 2) flags |= kAsksPeer;
    if (sendMode == 0) flags |= kSendsOnRequest;
    if (sendMode == 1) flags |= kSends;
    return flags;
}

bool appendNegotiation(RtmfpBuffer* out, uint8_t hmacFlags, uint32_t hmacLength, uint8_t sequenceFlags) {
    uint8_t hmac[1 + kVluMaxBytes];
    hmac[0] = hmacFlags;
    const uint32_t n = 1 + encodeVlu(hmacLength, hmac + 1);
    return appendOption(kOptionHmac, hmac, n, out) && appendOption(kOptionSequence, &sequenceFlags, 1, out);
}

bool heapCopy(const void* bytes, uint32_t length, uint8_t** out, uint32_t* outLength) {
    if (out == nullptr || outLength == nullptr) return false;
    *out = static_cast<uint8_t*>(RtmfpAllocZeroed(length == 0 ? 1 : length));
    if (*out == nullptr) return false;
    if (length != 0) std::memcpy(*out, bytes, length);
    *outLength = length;
    return true;
}

bool peerIdOf(const Certificate* certificate, uint8_t* digest) {
    return certificate != nullptr && sha256Digest(certificate->bytes().data(), certificate->canonicalLength(), digest);
}

uint32_t copyNonce(uint8_t* out, uint32_t capacity, const SessionCrypto* crypto, const uint8_t* nonce) {
    if (crypto == nullptr) return 0;
    if (out == nullptr) return SessionCrypto::kNonceBytes;
    const uint32_t n = capacity < SessionCrypto::kNonceBytes ? capacity : SessionCrypto::kNonceBytes;
    std::memcpy(out, nonce, n);
    return n;
}
}  // namespace

const uint8_t* rtmfpDefaultKey() { return reinterpret_cast<const uint8_t*>(kDefaultKeyText); }

CryptoAdapter* CryptoAdapter::create(RandomSource* random, const char* hostname, bool acceptsAncillaryData) {
    CryptoAdapter* adapter = new CryptoAdapter(random);
    if (!adapter->setUp(hostname, acceptsAncillaryData)) {
        adapter->release();
        return nullptr;
    }
    return adapter;
}

CryptoAdapter::CryptoAdapter(RandomSource* random) {
    if (random != nullptr) {
        random->retain();
        m_random = random;
    } else {
        m_random = new SystemRandom();
    }
}

CryptoAdapter::~CryptoAdapter() {
    if (m_default != nullptr) m_default->release();
    m_random->release();
    if (m_staticPrivateKey.length() != 0) std::memset(m_staticPrivateKey.data(), 0, m_staticPrivateKey.length());
}

bool CryptoAdapter::setUp(const char* hostname, bool acceptsAncillaryData) {
    uint8_t key[kStaticKeyBytes];
    if (!m_random->fill(key, sizeof(key))) return false;
    const bool stored = m_staticPrivateKey.allocate(key, sizeof(key), 0);
    std::memset(key, 0, sizeof(key));
    if (!stored) return false;
    DiffieHellman dh;
    uint32_t publicLength = 0;
    if (!dh.setGroup(kStaticGroup) || !dh.setPrivateKey(m_staticPrivateKey.data(), kStaticKeyBytes)) return false;
    const uint8_t* publicKey = dh.publicKey(&publicLength);
    if (publicKey == nullptr) return false;
    RtmfpBuffer value(nullptr, 0, RtmfpBuffer::kGrowable);
    if (!appendVlu(kStaticGroup, &value) || !value.append(publicKey, publicLength)) return false;
    RtmfpBuffer certificate(nullptr, 0, RtmfpBuffer::kGrowable);
    if (!appendOption(Certificate::kOptionStaticKey, value.data(), value.length(), &certificate)) return false;
    if (hostname != nullptr && !appendOption(Certificate::kOptionHostname, hostname,
                                             static_cast<uint32_t>(std::strlen(hostname)), &certificate)) {
        return false;
    }
    if (acceptsAncillaryData && !appendOption(Certificate::kOptionAcceptsAncillary, nullptr, 0, &certificate)) {
        return false;
    }
    return m_certificateBytes.allocate(certificate.data(), certificate.length(), 0) &&
           m_ownCertificate.parse(m_certificateBytes.data(), m_certificateBytes.length()) &&
           m_ownEpd.setFromCertificate(&m_ownCertificate);
}

const char* CryptoAdapter::ownPeerIdHex() { return m_ownEpd.peerIdHex(); }

void CryptoAdapter::setHmacModes(int32_t sendMode, uint32_t sendLength, int32_t recvMode) {
    m_hmacSendMode = sendMode;
    m_hmacSendLength = sendLength;
    m_hmacRecvMode = recvMode;
}

void CryptoAdapter::setSequenceModes(int32_t sendMode, int32_t recvMode) {
    m_seqSendMode = sendMode;
    m_seqRecvMode = recvMode;
}

SessionCrypto* CryptoAdapter::newSessionCrypto() { return new SessionCrypto(); }

SessionCrypto* CryptoAdapter::negotiatingCrypto() {
    SessionCrypto* crypto = newSessionCrypto();
    crypto->m_hmacSendMode = m_hmacSendMode;
    crypto->m_hmacSendLength =
        m_hmacSendMode == 2 ? 0 : (m_hmacSendLength == 0 ? kDefaultHmacLength : m_hmacSendLength);
    crypto->m_hmacRecvMode = m_hmacRecvMode;
    crypto->m_seqSendMode = m_seqSendMode;
    crypto->m_seqRecvMode = m_seqRecvMode;
    return crypto;
}

bool CryptoAdapter::setUpAgreement(SessionCrypto* crypto, int32_t group) {
    if (crypto->m_dh != nullptr) crypto->m_dh->release();
    crypto->m_dh = new DiffieHellman();
    crypto->m_group = group;
    return crypto->m_dh->setGroup(group) &&
           crypto->m_dh->setPrivateKey(m_staticPrivateKey.data(), m_staticPrivateKey.length());
}

bool CryptoAdapter::computeKeys(SessionCrypto* crypto, const uint8_t* peerKey, uint32_t peerKeyLength) {
    if (crypto->m_dh == nullptr || peerKey == nullptr || !crypto->m_dh->computeSharedSecret(peerKey, peerKeyLength)) {
        return false;
    }
    uint32_t secretLength = 0;
    const uint8_t* secret = crypto->m_dh->sharedSecret(&secretLength);
    return secret != nullptr && crypto->computeKeys(secret, secretLength);
}

bool CryptoAdapter::makeInitiatorComponent(const Certificate* responder, SessionCrypto** cryptoOut, uint8_t** bytes,
                                           uint32_t* length) {
    if (responder == nullptr || cryptoOut == nullptr || !responder->supportsGroup(kStaticGroup)) return false;
    SessionCrypto* crypto = negotiatingCrypto();
    RtmfpBuffer component(nullptr, 0, RtmfpBuffer::kGrowable);
    uint8_t group = kStaticGroup;
    uint8_t randomness[kExtraRandomnessBytes];
    bool ok = appendOption(kOptionGroupSelect, &group, 1, &component) &&
              m_random->fill(randomness, sizeof(randomness)) &&
              appendOption(kOptionExtraRandomness, randomness, sizeof(randomness), &component) &&
              setUpAgreement(crypto, kStaticGroup) &&
              appendNegotiation(&component, offerFlags(crypto->m_hmacSendMode, crypto->m_hmacRecvMode),
                                crypto->m_hmacSendLength, offerFlags(crypto->m_seqSendMode, crypto->m_seqRecvMode));
    if (ok) {
        crypto->m_nearComponent = new RtmfpBuffer(component.data(), component.length());
        ok = heapCopy(component.data(), component.length(), bytes, length);
    }
    if (!ok) {
        crypto->release();
        return false;
    }
    *cryptoOut = crypto;
    return true;
}

bool CryptoAdapter::makeResponderComponent(const Certificate* initiator, const uint8_t* componentBytes,
                                           uint32_t componentLength, SessionCrypto** cryptoOut, uint8_t** bytes,
                                           uint32_t* length) {
    if (initiator == nullptr || cryptoOut == nullptr) return false;
    PeerComponent peer;
    if (!parseComponent(componentBytes, componentLength, &peer)) return false;
    if (peer.group < 0 || !m_ownCertificate.supportsGroup(peer.group) || !initiator->supportsGroup(peer.group)) {
        return false;
    }
    if (peer.ephemeralKey == nullptr && !initiator->hasStaticKey()) return false;
    SessionCrypto* crypto = negotiatingCrypto();
    crypto->m_farComponent = new RtmfpBuffer(componentBytes, componentLength);
    bool ok = true;

    // HMAC answer.
    if (!peer.hmacOffered() && crypto->m_hmacRecvMode == 2) ok = false;
    uint8_t hmacFlags = 0;
    if ((peer.hmacFlags & kSends) != 0 ||
        ((peer.hmacFlags & kSendsOnRequest) != 0 && (crypto->m_hmacRecvMode == 1 || crypto->m_hmacRecvMode == 2))) {
        if (peer.hmacLength != 0) {
            crypto->m_recvHmac = new HmacSha256Context();
            crypto->m_hmacRecvLength = peer.hmacLength;
            crypto->m_hmacRecvMode = 2;
            hmacFlags |= kAsksPeer;
        }
    } else {
        crypto->m_hmacRecvMode = 0;
    }
    if (crypto->m_hmacSendLength != 0 && ((peer.hmacFlags & kAsksPeer) != 0 || crypto->m_hmacSendMode == 1)) {
        crypto->m_hmacSendMode = 1;
        crypto->m_sendHmac = new HmacSha256Context();
        hmacFlags |= kSends;
    } else {
        crypto->m_hmacSendMode = 2;
        crypto->m_hmacSendLength = 0;
    }

    // Sequence number answer.
    const uint8_t seq = peer.sequenceFlags;
    uint8_t sequenceFlags = 0;
    if ((seq & (kSendsOnRequest | kSends)) == 0 && crypto->m_seqRecvMode == 2) ok = false;
    if ((seq & kSends) != 0 ||
        ((seq & kSendsOnRequest) != 0 && (crypto->m_seqRecvMode == 1 || crypto->m_seqRecvMode == 2))) {
        crypto->m_seqRecvMode = 2;
        crypto->m_received = new RangeSet();
        sequenceFlags |= kAsksPeer;
    } else {
        crypto->m_seqRecvMode = 0;
    }
    if (crypto->m_seqSendMode == 1 || (crypto->m_seqSendMode != 2 && (seq & kAsksPeer) != 0)) {
        crypto->m_seqSendMode = 1;
        sequenceFlags |= kSends;
    } else {
        crypto->m_seqSendMode = 2;
    }

    RtmfpBuffer component(nullptr, 0, RtmfpBuffer::kGrowable);
    uint8_t randomness[kExtraRandomnessBytes];
    ok = ok && appendNegotiation(&component, hmacFlags, crypto->m_hmacSendLength, sequenceFlags) &&
         m_random->fill(randomness, sizeof(randomness)) &&
         appendOption(kOptionExtraRandomness, randomness, sizeof(randomness), &component) &&
         setUpAgreement(crypto, peer.group);
    if (ok) {
        crypto->m_nearComponent = new RtmfpBuffer(component.data(), component.length());
        uint32_t peerKeyLength = peer.ephemeralLength;
        const uint8_t* peerKey =
            initiator->hasStaticKey() ? initiator->staticKey(peer.group, &peerKeyLength) : peer.ephemeralKey;
        ok = computeKeys(crypto, peerKey, peerKeyLength) &&
             heapCopy(component.data(), component.length(), bytes, length);
    }
    if (!ok) {
        crypto->release();
        return false;
    }
    *cryptoOut = crypto;
    return true;
}

bool CryptoAdapter::completeInitiator(const Certificate* responder, const uint8_t* componentBytes, uint32_t length,
                                      SessionCrypto* crypto) {
    if (responder == nullptr || crypto == nullptr || crypto->m_keyed || crypto->m_nearComponent == nullptr)
        return false;
    PeerComponent peer;
    if (!parseComponent(componentBytes, length, &peer)) return false;
    const bool peerSendsHmac = (peer.hmacFlags & kSends) != 0 && peer.hmacLength != 0;
    if (!peerSendsHmac && crypto->m_hmacRecvMode == 2) return false;
    const uint8_t seq = peer.sequenceFlags;
    if ((seq & kSends) == 0 && crypto->m_seqRecvMode == 2) return false;
    if ((seq & kAsksPeer) != 0 && crypto->m_seqSendMode == 2) return false;

    if (crypto->m_hmacSendLength != 0 && ((peer.hmacFlags & kAsksPeer) != 0 || crypto->m_hmacSendMode == 1)) {
        crypto->m_hmacSendMode = 1;
        if (crypto->m_sendHmac == nullptr) crypto->m_sendHmac = new HmacSha256Context();
    } else {
        crypto->m_hmacSendMode = 2;
        crypto->m_hmacSendLength = 0;
    }
    if (peer.hmacLength != 0) {
        if (crypto->m_recvHmac == nullptr) crypto->m_recvHmac = new HmacSha256Context();
        crypto->m_hmacRecvLength = peer.hmacLength;
        crypto->m_hmacRecvMode = 2;
    } else {
        crypto->m_hmacRecvMode = 0;
    }
    if ((seq & kSends) != 0) {
        crypto->m_seqRecvMode = 2;
        if (crypto->m_received == nullptr) crypto->m_received = new RangeSet();
    } else {
        crypto->m_seqRecvMode = 0;
    }
    crypto->m_seqSendMode = ((seq & kAsksPeer) != 0 || crypto->m_seqSendMode == 1) ? 1 : 2;

    uint32_t peerKeyLength = peer.ephemeralLength;
    const uint8_t* peerKey =
        responder->hasStaticKey() ? responder->staticKey(crypto->m_group, &peerKeyLength) : peer.ephemeralKey;
    if (crypto->m_farComponent != nullptr) crypto->m_farComponent->release();
    crypto->m_farComponent = new RtmfpBuffer(componentBytes, length);
    return computeKeys(crypto, peerKey, peerKeyLength);
}

uint32_t CryptoAdapter::nearNonce(uint8_t* out, uint32_t capacity, const SessionCrypto* crypto) {
    return copyNonce(out, capacity, crypto, crypto != nullptr ? crypto->m_nearNonce : nullptr);
}

uint32_t CryptoAdapter::farNonce(uint8_t* out, uint32_t capacity, const SessionCrypto* crypto) {
    return copyNonce(out, capacity, crypto, crypto != nullptr ? crypto->m_farNonce : nullptr);
}

Certificate* CryptoAdapter::decodeCertificate(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return nullptr;
    Certificate* certificate = new Certificate();
    if (!certificate->parse(bytes, length)) {
        certificate->release();
        return nullptr;
    }
    return certificate;
}

void CryptoAdapter::releaseCertificate(Certificate* certificate) {
    if (certificate != nullptr && certificate != &m_ownCertificate) certificate->release();
}

Certificate* CryptoAdapter::certificateOf(const RtmfpBuffer* bytes) {
    return bytes == nullptr ? nullptr : decodeCertificate(bytes->data(), bytes->length());
}

bool CryptoAdapter::copyOwnCertificate(uint8_t** bytes, uint32_t* length) {
    return heapCopy(m_certificateBytes.data(), m_certificateBytes.length(), bytes, length);
}

bool CryptoAdapter::makeSignature(const uint8_t*, uint32_t, uint8_t** signature, uint32_t* signatureLength) {
    // Endpoints are authenticated by the key agreement (only the holder of the certificate's
    // private key can compute the session keys); the signature is a placeholder peers expect.
    return heapCopy("X", 1, signature, signatureLength);
}

bool CryptoAdapter::checkSignature(const uint8_t*, uint32_t, const uint8_t*, uint32_t, const Certificate*) {
    return true;
}

bool CryptoAdapter::acceptKeying(const Certificate*) { return true; }

SessionCrypto* CryptoAdapter::defaultSessionCrypto() {
    if (m_default == nullptr) {
        SessionCrypto* crypto = newSessionCrypto();
        if (!crypto->setStaticKey(rtmfpDefaultKey())) {
            crypto->release();
            return nullptr;
        }
        m_default = crypto;
    }
    return m_default;
}

void CryptoAdapter::releaseSessionCrypto(SessionCrypto* crypto) {
    if (crypto != nullptr && crypto != m_default) crypto->release();
}

bool CryptoAdapter::protectPacket(SessionCrypto* crypto, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                                  uint32_t capacity, uint32_t* outLength) {
    if (crypto == nullptr) crypto = defaultSessionCrypto();
    return crypto != nullptr && crypto->protect(plaintext, length, out, capacity, outLength);
}

bool CryptoAdapter::unprotectPacket(SessionCrypto* crypto, const uint8_t* packet, uint32_t length, uint8_t* out,
                                    uint32_t capacity, uint32_t* outLength) {
    if (crypto == nullptr) crypto = defaultSessionCrypto();
    return crypto != nullptr && crypto->unprotect(packet, length, out, capacity, outLength);
}

int CryptoAdapter::compareCertificates(const Certificate* other) {
    if (other == nullptr) return -1;
    const int order = m_certificateBytes.compare(&other->bytes());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool CryptoAdapter::sameCertificate(const Certificate* a, const Certificate* b) {
    return a != nullptr && b != nullptr && a->bytes().equals(&b->bytes());
}

bool CryptoAdapter::randomBytes(void* bytes, uint32_t length) { return m_random->fill(bytes, length); }

bool CryptoAdapter::sha256(const void* bytes, uint32_t length, uint8_t* digest) {
    return sha256Digest(bytes, length, digest);
}

bool CryptoAdapter::hmacSha256(const void* key, uint32_t keyLength, const void* message, uint32_t length,
                               uint8_t* mac) {
    return hmacSha256Digest(key, keyLength, message, length, mac);
}

bool CryptoAdapter::encodeEpd(const EndpointDiscriminator* epd, uint8_t** bytes, uint32_t* length) {
    if (bytes == nullptr || length == nullptr) return false;
    if (epd == nullptr) {
        *bytes = nullptr;
        *length = 0;
        return true;
    }
    RtmfpBuffer encoded(nullptr, 0, RtmfpBuffer::kGrowable);
    return epd->encode(&encoded) && heapCopy(encoded.data(), encoded.length(), bytes, length);
}

bool CryptoAdapter::epdForCertificate(const Certificate* certificate, uint8_t** bytes, uint32_t* length) {
    uint8_t digest[Sha256Context::kDigestBytes];
    if (!peerIdOf(certificate, digest)) return false;
    RtmfpBuffer epd(nullptr, 0, RtmfpBuffer::kGrowable);
    return appendOption(EndpointDiscriminator::kOptionPeerId, digest, sizeof(digest), &epd) &&
           heapCopy(epd.data(), epd.length(), bytes, length);
}

bool CryptoAdapter::epdMatchesOwn(const uint8_t* epd, uint32_t length) {
    return epdMatchesCertificate(epd, length, &m_ownCertificate);
}

bool CryptoAdapter::epdMatchesCertificate(const uint8_t* epdBytes, uint32_t length, const Certificate* certificate) {
    if (certificate == nullptr) return false;
    EndpointDiscriminator epd;
    if (!epd.parse(epdBytes, length)) return false;
    if (epd.peerId() != nullptr) {
        uint8_t digest[Sha256Context::kDigestBytes];
        return peerIdOf(certificate, digest) && epd.peerId()->equalsBytes(digest, sizeof(digest));
    }
    bool match = false;
    if (epd.requiredHostname() != nullptr) {
        // Both keep the text with its NUL.
        if (certificate->hostname() == nullptr || !certificate->hostname()->equals(epd.requiredHostname()))
            return false;
        match = true;
    }
    if (epd.ancillaryData() != nullptr) return certificate->acceptsAncillaryData();
    return match;
}

bool CryptoAdapter::ringAddressOf(const uint8_t* bytes, uint32_t length, UInt256* out) {
    uint8_t digest[Sha256Context::kDigestBytes];
    if (out == nullptr || !sha256Digest(bytes, length, digest)) return false;
    out->fromBytes(digest);
    return true;
}

bool CryptoAdapter::ownRingAddress(UInt256* out) {
    uint8_t epd[2 + Sha256Context::kDigestBytes] = {0x21, 0x0f};
    return peerIdOf(&m_ownCertificate, epd + 2) && ringAddressOf(epd, sizeof(epd), out);
}
