#pragma once

#include <cstdint>

// SHA-256 (FIPS 180-4), one-shot and streaming, for the policy code and other subsystems.
constexpr uint32_t kSha256DigestBytes = 32;

void Sha256Hash(const void* data, uint32_t length, uint8_t digest[kSha256DigestBytes]);

class Sha256 {
public:
    // An opaque streaming state; Final ends it.
    struct Context {
        void* state = nullptr;
    };
    // 1 on success.
    static int32_t Init(Context* context);
    static int32_t Update(Context* context, const void* data, uint32_t length);
    static int32_t Final(uint8_t digest[kSha256DigestBytes], Context* context);
};
