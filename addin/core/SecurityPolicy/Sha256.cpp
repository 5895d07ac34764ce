#include "core/SecurityPolicy/Sha256.h"

#include "rtmfp/Sha256Context.h"

// The runtime has one SHA-256, the RTMFP library's; this is its face for the policy code.
void Sha256Hash(const void* data, uint32_t length, uint8_t digest[kSha256DigestBytes]) {
    sha256Digest(data, length, digest);
}

int32_t Sha256::Init(Context* context) {
    context->state = new Sha256Context();
    return 1;
}

int32_t Sha256::Update(Context* context, const void* data, uint32_t length) {
    if (context->state == nullptr) return 0;
    return static_cast<Sha256Context*>(context->state)->update(data, length) ? 1 : 0;
}

int32_t Sha256::Final(uint8_t digest[kSha256DigestBytes], Context* context) {
    auto* state = static_cast<Sha256Context*>(context->state);
    if (state == nullptr) return 0;
    const bool ok = state->final(digest);
    state->release();
    context->state = nullptr;
    return ok ? 1 : 0;
}
