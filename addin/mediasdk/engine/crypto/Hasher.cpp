#include "mediasdk/engine/crypto/Hasher.h"

#include <openssl/evp.h>

namespace mediasdk {

namespace {

class EvpHasher : public Hasher {
public:
    EvpHasher(int32_t algorithm, const EVP_MD* md) : m_algorithm(algorithm), m_md(md), m_context(EVP_MD_CTX_new()) {
        m_ready = m_context != nullptr && EVP_DigestInit_ex(m_context, m_md, nullptr) == 1;
    }
    ~EvpHasher() override { EVP_MD_CTX_free(m_context); }

    int32_t update(const void* data, uint32_t length) override {
        if (!m_ready) return kHashUnsupported;
        if (length == 0) return kHashOk;
        return EVP_DigestUpdate(m_context, data, length) == 1 ? kHashOk : kHashUnsupported;
    }

    int32_t final(uint8_t* digest, int32_t* length) override {
        if (!m_ready) return kHashUnsupported;
        unsigned int written = 0;
        if (EVP_DigestFinal_ex(m_context, digest, &written) != 1) return kHashUnsupported;
        *length = int32_t(written);
        m_ready = EVP_DigestInit_ex(m_context, m_md, nullptr) == 1;
        return kHashOk;
    }

    int32_t algorithm() const { return m_algorithm; }

private:
    int32_t m_algorithm;
    const EVP_MD* m_md;
    EVP_MD_CTX* m_context;
    bool m_ready = false;
};

}  // namespace

Hasher* createHasher(int32_t algorithm, int32_t* result) {
    const EVP_MD* md = algorithm == Hasher::kSHA1 ? EVP_sha1() : algorithm == Hasher::kSHA256 ? EVP_sha256() : nullptr;
    if (md == nullptr) {
        if (result != nullptr) *result = Hasher::kHashUnsupported;
        return nullptr;
    }
    if (result != nullptr) *result = Hasher::kHashOk;
    return new EvpHasher(algorithm, md);
}

}  // namespace mediasdk
