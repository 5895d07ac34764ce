#include "mediasdk/engine/crypto/Cipher.h"

#include <openssl/evp.h>

namespace mediasdk {

namespace {

const EVP_CIPHER* aesCbc(uint32_t keyLength) {
    switch (keyLength) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
    }
}

class EvpCipher : public Cipher {
public:
    EvpCipher(int32_t mode, bool decrypt, const uint8_t* key, uint32_t keyLength, const uint8_t* iv)
        : m_decrypt(decrypt), m_padding(mode != kNoPaddingMode) {
        const EVP_CIPHER* type = key != nullptr ? aesCbc(keyLength) : nullptr;
        if (type == nullptr) return;
        static const uint8_t kZeroIv[kBlockSize] = {};
        m_context = EVP_CIPHER_CTX_new();
        if (m_context == nullptr ||
            EVP_CipherInit_ex(m_context, type, nullptr, key, iv != nullptr ? iv : kZeroIv, decrypt ? 0 : 1) != 1 ||
            EVP_CIPHER_CTX_set_padding(m_context, m_padding ? 1 : 0) != 1) {
            EVP_CIPHER_CTX_free(m_context);
            m_context = nullptr;
        }
    }
    ~EvpCipher() override { EVP_CIPHER_CTX_free(m_context); }

    bool created() const { return m_context != nullptr; }

    int32_t update(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t* outputLength) override {
        if (m_context == nullptr || outputLength == nullptr) return kCipherFailed;
        // At most every whole block of what is held plus the input comes out.
        const uint64_t most = (uint64_t(m_held) + inputLength) / kBlockSize * kBlockSize;
        if (uint64_t(*outputLength) < most || inputLength > uint32_t(INT32_MAX)) return kCipherFailed;
        int written = 0;
        if (inputLength > 0 && EVP_CipherUpdate(m_context, output, &written, input, int(inputLength)) != 1)
            return kCipherFailed;
        m_held = uint32_t(uint64_t(m_held) + inputLength - uint64_t(written));
        *outputLength = uint32_t(written);
        return kCipherOk;
    }

    int32_t final(uint8_t* output, uint32_t* outputLength) override {
        if (m_context == nullptr || outputLength == nullptr) return kCipherFailed;
        const uint32_t most = (!m_decrypt && m_padding) ? kBlockSize : m_held;
        if (*outputLength < most) return kCipherFailed;
        int written = 0;
        if (EVP_CipherFinal_ex(m_context, output, &written) != 1) return kCipherFailed;
        m_held = 0;
        *outputLength = uint32_t(written);
        return kCipherOk;
    }

private:
    EVP_CIPHER_CTX* m_context = nullptr;
    bool m_decrypt;
    bool m_padding;
    uint32_t m_held = 0;  // input bytes the cipher holds back until more or the final call
};

}  // namespace

Cipher* createCipher(int32_t mode, int32_t decrypt, const uint8_t* key, uint32_t keyLength, const uint8_t* iv,
                     const void*, int32_t* result) {
    auto* cipher = new EvpCipher(mode, decrypt != 0, key, keyLength, iv);
    if (result != nullptr) *result = cipher->created() ? Cipher::kCipherOk : Cipher::kCipherCreationFailed;
    return cipher;
}

}  // namespace mediasdk
