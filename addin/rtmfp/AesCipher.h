#pragma once

#include "rtmfp/RtmfpObject.h"

// The AES block cipher (FIPS-197) in one direction, single blocks and CBC.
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
    // The cipher, or with inverse the equivalent inverse cipher.
    void run(const uint8_t* in, uint8_t* out, bool inverse) const;

    uint32_t m_rounds = 0;
    uint32_t m_keys[60] = {};
    bool m_encrypts = false;
    bool m_keyed = false;
};
