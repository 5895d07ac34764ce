#pragma once

#include <cstdint>

namespace mediasdk {

// AES in CBC mode behind the engine's own interface, encrypting or decrypting.
class Cipher {
public:
    enum Result : int32_t { kCipherOk = 0, kCipherCreationFailed = 7, kCipherFailed = 8 };
    static constexpr int32_t kNoPaddingMode = 2;
    static constexpr uint32_t kBlockSize = 16;

    virtual ~Cipher() = default;
    // *outputLength holds the output's capacity and becomes the bytes written; a capacity
    // smaller than what the call may write fails the call.
    virtual int32_t update(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t* outputLength) = 0;
    virtual int32_t final(uint8_t* output, uint32_t* outputLength) = 0;
};

// PKCS#7 padding unless mode is 2; the key's length (16, 24, 32) picks AES-128, -192 or -256; a
// null iv is all zeros. The cipher is returned even when creation failed (*result 7); each of its
// calls then fails with 8. The sixth argument is not read.
Cipher* createCipher(int32_t mode, int32_t decrypt, const uint8_t* key, uint32_t keyLength, const uint8_t* iv,
                     const void* unused, int32_t* result);

}  // namespace mediasdk
