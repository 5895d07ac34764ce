#pragma once

#include "rtmfp/RtmfpObject.h"

// SHA-256 (FIPS 180-4): the runtime's one implementation. No allocation; a context is used by one
// caller at a time.
class Sha256Context : public RtmfpObject {
public:
    static constexpr uint32_t kDigestBytes = 32;
    static constexpr uint32_t kBlockBytes = 64;

    Sha256Context() { reset(); }
    ~Sha256Context() override;

    void reset();
    // False for missing bytes, on a finished context (which then counts as corrupted) and on a
    // corrupted one.
    bool update(const void* bytes, uint64_t length);
    // The same digest on every call after the first; false on a corrupted context.
    bool final(uint8_t* digest);
    void copyFrom(const Sha256Context& other);
    bool isCorrupted() const { return m_corrupted; }

private:
    void processBlock();

    uint32_t m_hash[8];
    uint32_t m_lengthLow;
    uint32_t m_lengthHigh;
    int32_t m_blockIndex;
    uint8_t m_block[kBlockBytes];
    bool m_computed;
    bool m_corrupted;
};

bool sha256Digest(const void* bytes, uint64_t length, uint8_t* digest);

// HMAC-SHA256 (RFC 2104) with the keyed inner and outer states kept, so that another MAC with the
// same key costs one reset.
class HmacSha256Context : public RtmfpObject {
public:
    HmacSha256Context() = default;
    ~HmacSha256Context() override = default;

    bool setKey(const void* key, uint64_t length);
    void reset();
    bool update(const void* bytes, uint64_t length) { return m_working.update(bytes, length); }
    bool final(uint8_t* mac);

private:
    Sha256Context m_inner;
    Sha256Context m_outer;
    Sha256Context m_working;
};

bool hmacSha256Digest(const void* key, uint64_t keyLength, const void* data, uint64_t dataLength, uint8_t* mac);
