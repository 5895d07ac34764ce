#include "rtmfp/AesCipher.h"

#include <openssl/evp.h>

#include <climits>
#include <cstring>

namespace {
constexpr uint32_t kKeySizes = 3;
constexpr int kMaxBytesPerCall =
    INT_MAX / static_cast<int>(AesCipher::kBlockBytes) * static_cast<int>(AesCipher::kBlockBytes);

const EVP_CIPHER* blockCipher(uint32_t sizeCode) {
    switch (sizeCode) {
    case 0: return EVP_aes_128_ecb();
    case 1: return EVP_aes_192_ecb();
    default: return EVP_aes_256_ecb();
    }
}

const EVP_CIPHER* chainCipher(uint32_t sizeCode) {
    switch (sizeCode) {
    case 0: return EVP_aes_128_cbc();
    case 1: return EVP_aes_192_cbc();
    default: return EVP_aes_256_cbc();
    }
}

bool keyed(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, const uint8_t* key, bool encrypt) {
    static const uint8_t kNoChain[AesCipher::kBlockBytes] = {};
    return context != nullptr && EVP_CipherInit_ex(context, cipher, nullptr, key, kNoChain, encrypt ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(context, 0) == 1;
}
}  // namespace

AesCipher::~AesCipher() { clear(); }

void AesCipher::clear() {
    // Freeing a context wipes its key schedule.
    EVP_CIPHER_CTX_free(m_block);
    EVP_CIPHER_CTX_free(m_chain);
    m_block = nullptr;
    m_chain = nullptr;
    m_keyed = false;
}

bool AesCipher::setKey(const uint8_t* key, uint32_t sizeCode, bool decrypt) {
    clear();
    if (key == nullptr || sizeCode >= kKeySizes) return false;
    m_block = EVP_CIPHER_CTX_new();
    m_chain = EVP_CIPHER_CTX_new();
    if (!keyed(m_block, blockCipher(sizeCode), key, !decrypt) ||
        !keyed(m_chain, chainCipher(sizeCode), key, !decrypt)) {
        clear();
        return false;
    }
    m_encrypts = !decrypt;
    m_keyed = true;
    return true;
}

bool AesCipher::blocks(bool encrypt, const uint8_t* in, uint32_t count, uint8_t* out) const {
    if (!m_keyed || m_encrypts != encrypt || in == nullptr || out == nullptr) return false;
    int written = 0;
    return EVP_CipherUpdate(m_block, out, &written, in, static_cast<int>(count * kBlockBytes)) == 1 &&
           written == static_cast<int>(count * kBlockBytes);
}

bool AesCipher::chained(bool encrypt, uint8_t* chain, const uint8_t* in, uint32_t count, uint8_t* out) const {
    if (!m_keyed || m_encrypts != encrypt || chain == nullptr || in == nullptr || out == nullptr) return false;
    if (count == 0) return true;
    if (count > static_cast<uint32_t>(kMaxBytesPerCall) / kBlockBytes) return false;
    const int bytes = static_cast<int>(count * kBlockBytes);
    // Decrypting in place overwrites the last ciphertext block, the next chaining value.
    uint8_t last[kBlockBytes];
    if (!encrypt) std::memcpy(last, in + bytes - kBlockBytes, kBlockBytes);
    int written = 0;
    if (EVP_CipherInit_ex(m_chain, nullptr, nullptr, nullptr, chain, -1) != 1 ||
        EVP_CipherUpdate(m_chain, out, &written, in, bytes) != 1 || written != bytes)
        return false;
    std::memcpy(chain, encrypt ? out + bytes - kBlockBytes : last, kBlockBytes);
    return true;
}

bool AesCipher::encryptBlock(const uint8_t* in, uint8_t* out) const { return blocks(true, in, 1, out); }

bool AesCipher::decryptBlock(const uint8_t* in, uint8_t* out) const { return blocks(false, in, 1, out); }

bool AesCipher::encryptCbc(uint8_t* chain, const uint8_t* in, uint32_t blocks, uint8_t* out) const {
    return chained(true, chain, in, blocks, out);
}

bool AesCipher::decryptCbc(uint8_t* chain, const uint8_t* in, uint32_t blocks, uint8_t* out) const {
    return chained(false, chain, in, blocks, out);
}
