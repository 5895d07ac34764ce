#include "core/SecurityPolicy/Sha256.h"

#include <openssl/evp.h>

void Sha256Hash(const void* data, uint32_t length, uint8_t digest[kSha256DigestBytes]) {
    unsigned int size = kSha256DigestBytes;
    EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr);
}

int32_t Sha256::Init(Context* context) {
    EVP_MD_CTX* state = EVP_MD_CTX_new();
    if (state == nullptr || EVP_DigestInit_ex(state, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(state);
        context->state = nullptr;
        return 0;
    }
    context->state = state;
    return 1;
}

int32_t Sha256::Update(Context* context, const void* data, uint32_t length) {
    if (context->state == nullptr) return 0;
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context->state), data, length) == 1 ? 1 : 0;
}

int32_t Sha256::Final(uint8_t digest[kSha256DigestBytes], Context* context) {
    auto* state = static_cast<EVP_MD_CTX*>(context->state);
    if (state == nullptr) return 0;
    unsigned int size = kSha256DigestBytes;
    const int ok = EVP_DigestFinal_ex(state, digest, &size);
    EVP_MD_CTX_free(state);
    context->state = nullptr;
    return ok == 1 ? 1 : 0;
}
