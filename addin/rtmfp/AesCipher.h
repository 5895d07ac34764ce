#pragma once

#include "rtmfp/RtmfpObject.h"

struct evp_cipher_ctx_st;

// The AES block cipher (FIPS-197) in one direction, single blocks and CBC, on OpenSSL's EVP
// ciphers. Like every object of the library it is used by one thread at a time: its contexts
// change with each call.
class AesCipher : public RtmfpObject {
public:
    static constexpr uint32_t kBlockBytes = 16;

    AesCipher() = default;
    ~AesCipher() override;

    virtual bool isDecryptor() const { return m_keyed && !m_encrypts; }
    // Size code 0, 1 or 2: a 128-, 192- or 256-bit key.
    virtual bool setKey(const uint8_t* key, uint32_t sizeCode, bool decrypt);
    virtual bool encryptBlock(const uint8_t* in, uint8_t* out) const;
    virtual bool decryptBlock(const uint8_t* in, uint8_t* out) const;
    // The chaining value becomes the last ciphertext block.
    virtual bool encryptCbc(uint8_t* chain, const uint8_t* in, uint32_t blocks, uint8_t* out) const;
    virtual bool decryptCbc(uint8_t* chain, const uint8_t* in, uint32_t blocks, uint8_t* out) const;

private:
    bool blocks(bool encrypt, const uint8_t* in, uint32_t count, uint8_t* out) const;
    bool chained(bool encrypt, uint8_t* chain, const uint8_t* in, uint32_t count, uint8_t* out) const;
    void clear();

    // Electronic codebook for single blocks, CBC for chains; both keyed alike, without padding.
    evp_cipher_ctx_st* m_block = nullptr;
    evp_cipher_ctx_st* m_chain = nullptr;
    bool m_encrypts = false;
    bool m_keyed = false;
};
