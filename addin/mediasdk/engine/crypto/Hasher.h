#pragma once

#include <cstdint>

namespace mediasdk {

// A message digest behind the engine's own interface: SHA-1 or SHA-256.
class Hasher {
public:
    enum Algorithm : int32_t { kSHA1 = 0, kSHA256 = 1 };
    enum Result : int32_t { kHashOk = 0, kHashUnsupported = 1 };
    static constexpr int32_t kMaxDigestLength = 32;

    virtual ~Hasher() = default;
    virtual int32_t update(const void* data, uint32_t length) = 0;
    // Writes the digest (20 or 32 bytes) and its length; the hasher then starts a new message.
    virtual int32_t final(uint8_t* digest, int32_t* length) = 0;
};

// Null and *result 1 for an algorithm other than 0 (SHA-1) or 1 (SHA-256).
Hasher* createHasher(int32_t algorithm, int32_t* result);

}  // namespace mediasdk
