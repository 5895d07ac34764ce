#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "rtmfp/AesCipher.h"
#include "rtmfp/RandomSource.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes counting(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i);
    return out;
}

std::string hex(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

const EVP_CIPHER* openSslCbc(uint32_t sizeCode) {
    switch (sizeCode) {
    case 0: return EVP_aes_128_cbc();
    case 1: return EVP_aes_192_cbc();
    default: return EVP_aes_256_cbc();
    }
}
}  // namespace

TEST(AesCipherTest, StandardExamplesOfEveryKeySize) {
    const Bytes plaintext = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const char* expected[] = {
        "69c4e0d86a7b0430d8cdb78070b4c55a",  // AES-128
        "dda97ca4864cdfe06eaf70a0ec0d7191",  // AES-192
        "8ea2b7ca516745bfeafc49904b496089",  // AES-256
    };
    const Bytes key = counting(32);
    for (uint32_t code = 0; code < 3; ++code) {
        AesCipher encryptor, decryptor;
        ASSERT_TRUE(encryptor.setKey(key.data(), code, false));
        ASSERT_TRUE(decryptor.setKey(key.data(), code, true));
        EXPECT_FALSE(encryptor.isDecryptor());
        EXPECT_TRUE(decryptor.isDecryptor());
        uint8_t out[16], back[16];
        ASSERT_TRUE(encryptor.encryptBlock(plaintext.data(), out));
        EXPECT_EQ(hex(out, 16), expected[code]);
        ASSERT_TRUE(decryptor.decryptBlock(out, back));
        EXPECT_EQ(Bytes(back, back + 16), plaintext);
        EXPECT_FALSE(encryptor.decryptBlock(out, back));
        EXPECT_FALSE(decryptor.encryptBlock(plaintext.data(), out));
    }
    AesCipher cipher;
    uint8_t out[16];
    EXPECT_FALSE(cipher.encryptBlock(plaintext.data(), out));
    EXPECT_FALSE(cipher.setKey(key.data(), 3, false));
    EXPECT_FALSE(cipher.setKey(nullptr, 0, false));
}

// RFC 3602's first two CBC cases: one block and two, the chain ending on the last ciphertext
// block; decrypting works in place.
TEST(AesCipherTest, CbcExamplesOfRfc3602) {
    struct Case {
        const char* key;
        const char* iv;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"06a9214036b8a15b512e03d534120006", "3dafba429d9eb430b422da802c9fac41", "53696e676c6520626c6f636b206d7367",
         "e353779c1079aeb82708942dbe77181a"},
        {"c286696d887c9aa0611bbb3e2025a45a", "562e17996d093d28ddb3ba695a2e6f58",
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "d296cd94c2cccf8a3a863028b5e1dc0a7586602d253cfff91b8266bea6d61ab1"},
    };
    auto bytes = [](const std::string& text) {
        Bytes out;
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        return out;
    };
    for (const Case& c : cases) {
        const Bytes key = bytes(c.key), iv = bytes(c.iv), plain = bytes(c.plain);
        const auto blocks = static_cast<uint32_t>(plain.size() / 16);
        AesCipher encryptor, decryptor;
        ASSERT_TRUE(encryptor.setKey(key.data(), 0, false));
        ASSERT_TRUE(decryptor.setKey(key.data(), 0, true));
        Bytes chain = iv, out(plain.size());
        ASSERT_TRUE(encryptor.encryptCbc(chain.data(), plain.data(), blocks, out.data()));
        EXPECT_EQ(hex(out.data(), out.size()), c.cipher);
        EXPECT_EQ(hex(chain.data(), 16), std::string(c.cipher).substr(std::string(c.cipher).size() - 32));
        Bytes back = out;
        chain = iv;
        ASSERT_TRUE(decryptor.decryptCbc(chain.data(), back.data(), blocks, back.data()));
        EXPECT_EQ(back, plain);
        EXPECT_EQ(hex(chain.data(), 16), std::string(c.cipher).substr(std::string(c.cipher).size() - 32));
    }
}

TEST(AesCipherTest, CbcAgreesWithOpenSslAndKeepsTheChain) {
    std::mt19937 random(197);
    for (uint32_t code = 0; code < 3; ++code) {
        for (uint32_t blocks : {1u, 2u, 7u, 75u}) {
            Bytes key(32), iv(16), plain(16 * blocks);
            for (auto* v : {&key, &iv, &plain}) {
                for (auto& b : *v) b = static_cast<uint8_t>(random());
            }
            Bytes theirs(plain.size() + 16);
            int outLength = 0, finalLength = 0;
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            ASSERT_EQ(EVP_EncryptInit_ex(ctx, openSslCbc(code), nullptr, key.data(), iv.data()), 1);
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            ASSERT_EQ(EVP_EncryptUpdate(ctx, theirs.data(), &outLength, plain.data(), static_cast<int>(plain.size())),
                      1);
            ASSERT_EQ(EVP_EncryptFinal_ex(ctx, theirs.data() + outLength, &finalLength), 1);
            EVP_CIPHER_CTX_free(ctx);
            theirs.resize(static_cast<size_t>(outLength + finalLength));

            AesCipher encryptor, decryptor;
            ASSERT_TRUE(encryptor.setKey(key.data(), code, false));
            ASSERT_TRUE(decryptor.setKey(key.data(), code, true));
            Bytes ours(plain.size()), chain = iv;
            ASSERT_TRUE(encryptor.encryptCbc(chain.data(), plain.data(), blocks, ours.data()));
            ASSERT_EQ(ours, theirs) << code << " " << blocks;
            EXPECT_EQ(chain, Bytes(ours.end() - 16, ours.end()));
            // Decryption in place, with the same starting chain, ends on the same chain.
            Bytes decryptChain = iv;
            ASSERT_TRUE(decryptor.decryptCbc(decryptChain.data(), ours.data(), blocks, ours.data()));
            EXPECT_EQ(ours, plain);
            EXPECT_EQ(decryptChain, chain);
            EXPECT_FALSE(decryptor.encryptCbc(chain.data(), plain.data(), blocks, ours.data()));
            EXPECT_FALSE(encryptor.decryptCbc(chain.data(), plain.data(), blocks, ours.data()));
            EXPECT_TRUE(encryptor.encryptCbc(chain.data(), plain.data(), 0, ours.data()));
            EXPECT_FALSE(encryptor.encryptCbc(nullptr, plain.data(), 1, ours.data()));
        }
    }
}

TEST(SystemRandomTest, FillsFromTheSystem) {
    SystemRandom random;
    ASSERT_TRUE(random.isOpen());
    Bytes a(64), b(64);
    ASSERT_TRUE(random.fill(a.data(), 64));
    ASSERT_TRUE(random.fill(b.data(), 64));
    EXPECT_NE(a, b);
    EXPECT_NE(a, Bytes(64, 0));
    EXPECT_FALSE(random.fill(nullptr, 4));
}
