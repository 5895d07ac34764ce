#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mediasdk/engine/crypto/Cipher.h"
#include "mediasdk/engine/crypto/Hasher.h"
#include "testpeers/runprogram.h"

using namespace mediasdk;

using namespace std::chrono_literals;

namespace {

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string digest(int32_t algorithm, const std::string& message, size_t piece) {
    int32_t result = -1;
    std::unique_ptr<Hasher> hasher(createHasher(algorithm, &result));
    EXPECT_EQ(result, 0);
    for (size_t at = 0; at < message.size(); at += piece)
        EXPECT_EQ(hasher->update(message.data() + at, uint32_t(std::min(piece, message.size() - at))), 0);
    uint8_t out[Hasher::kMaxDigestLength];
    int32_t length = 0;
    EXPECT_EQ(hasher->final(out, &length), 0);
    return std::string(reinterpret_cast<char*>(out), size_t(length));
}

// Runs the whole input through a cipher in pieces of the given size; empty on any failure.
std::string run(int32_t mode, bool decrypt, const std::string& key, const std::string& iv, const std::string& input,
                size_t piece) {
    int32_t result = -1;
    std::unique_ptr<Cipher> cipher(
        createCipher(mode, decrypt, bytes(key), uint32_t(key.size()), bytes(iv), nullptr, &result));
    EXPECT_EQ(result, 0);
    std::string out;
    std::vector<uint8_t> buffer(input.size() + 2 * Cipher::kBlockSize);
    for (size_t at = 0; at < input.size(); at += piece) {
        uint32_t length = uint32_t(buffer.size());
        const uint32_t n = uint32_t(std::min(piece, input.size() - at));
        if (cipher->update(bytes(input) + at, n, buffer.data(), &length) != 0) return "failed";
        out.append(reinterpret_cast<char*>(buffer.data()), length);
    }
    uint32_t length = uint32_t(buffer.size());
    if (cipher->final(buffer.data(), &length) != 0) return "failed";
    out.append(reinterpret_cast<char*>(buffer.data()), length);
    return out;
}

const std::string kIv = unhex("000102030405060708090a0b0c0d0e0f");
const std::string kPlain = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

}  // namespace

TEST(Hasher, Fips180Examples) {
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string million(1000000, 'a');
    const struct {
        int32_t algorithm;
        const std::string& message;
        const char* digest;
    } cases[] = {
        {Hasher::kSHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Hasher::kSHA1, two, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {Hasher::kSHA1, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {Hasher::kSHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Hasher::kSHA256, two, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {Hasher::kSHA256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        for (size_t piece : {size_t(1000000), size_t(7), size_t(64)}) {
            if (piece < 64 && c.message.size() > 1000) continue;
            EXPECT_EQ(hex(digest(c.algorithm, c.message, piece)), c.digest) << c.message.size() << "/" << piece;
        }
}

TEST(Hasher, UnknownAlgorithmAndReuse) {
    int32_t result = 0;
    EXPECT_EQ(createHasher(2, &result), nullptr);
    EXPECT_EQ(result, Hasher::kHashUnsupported);
    std::unique_ptr<Hasher> hasher(createHasher(Hasher::kSHA1, &result));
    uint8_t out[Hasher::kMaxDigestLength];
    int32_t length = 0;
    hasher->update("x", 1);
    hasher->final(out, &length);
    hasher->update("abc", 3);  // a new message after final
    ASSERT_EQ(hasher->final(out, &length), 0);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(out), size_t(length))),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// NIST SP 800-38A F.2: CBC-AES128, -192 and -256, without padding (mode 2), in several pieces.
TEST(Cipher, Sp80038aCbcVectors) {
    const struct {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                             "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
         "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const auto& c : cases)
        for (size_t piece : {size_t(64), size_t(16), size_t(5)}) {
            EXPECT_EQ(hex(run(Cipher::kNoPaddingMode, false, unhex(c.key), kIv, kPlain, piece)), c.cipher) << c.key;
            EXPECT_EQ(run(Cipher::kNoPaddingMode, true, unhex(c.key), kIv, unhex(c.cipher), piece), kPlain) << c.key;
        }
    // Without padding the input must fill whole blocks.
    EXPECT_EQ(run(Cipher::kNoPaddingMode, false, unhex(cases[0].key), kIv, kPlain.substr(0, 20), 20), "failed");
}

// PKCS#7 padding against the openssl tool, both ways.
TEST(Cipher, Pkcs7MatchesOpensslEnc) {
    const std::string key = unhex("000102030405060708090a0b0c0d0e0f1011121314151617");
    for (size_t size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(100)}) {
        std::string plain;
        for (size_t i = 0; i < size; ++i) plain += char(i * 31 + 7);
        const auto tool = quenth::testpeers::RunProgram(
            {"/usr/bin/openssl", "enc", "-aes-192-cbc", "-K", hex(key), "-iv", hex(kIv)}, 30s, plain);
        ASSERT_EQ(tool.exit_code, 0) << tool.Describe();
        EXPECT_EQ(hex(run(0, false, key, kIv, plain, 7)), hex(tool.output)) << size;
        EXPECT_EQ(tool.output.size(), (size / 16 + 1) * 16);
        EXPECT_EQ(run(0, true, key, kIv, tool.output, 3), plain) << size;
    }
}

TEST(Cipher, FailuresAreReportedAndStick) {
    int32_t result = 0;
    std::unique_ptr<Cipher> bad(createCipher(0, 0, bytes(kPlain), 17, bytes(kIv), nullptr, &result));
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(result, Cipher::kCipherCreationFailed);
    uint8_t out[64];
    uint32_t length = sizeof out;
    EXPECT_EQ(bad->update(bytes(kPlain), 16, out, &length), Cipher::kCipherFailed);
    EXPECT_EQ(bad->final(out, &length), Cipher::kCipherFailed);

    // An output smaller than what the call may write fails instead of overflowing.
    std::unique_ptr<Cipher> small(createCipher(0, 0, bytes(kPlain), 16, nullptr, nullptr, &result));
    EXPECT_EQ(result, 0);
    length = 15;
    EXPECT_EQ(small->update(bytes(kPlain), 16, out, &length), Cipher::kCipherFailed);
    length = 16;
    EXPECT_EQ(small->update(bytes(kPlain), 10, out, &length), 0);
    EXPECT_EQ(length, 0u);
    length = 15;
    EXPECT_EQ(small->final(out, &length), Cipher::kCipherFailed);
    length = 16;
    EXPECT_EQ(small->final(out, &length), 0);
    EXPECT_EQ(length, 16u);

    // A wrong key leaves padding that does not check out.
    const std::string sealed = run(0, false, kPlain.substr(0, 16), kIv, "secret text", 11);
    std::string other = kPlain.substr(0, 16);
    other[0] ^= 1;
    EXPECT_EQ(run(0, true, other, kIv, sealed, 16), "failed");
}
