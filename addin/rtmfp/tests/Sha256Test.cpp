#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>
#include <vector>

#include "rtmfp/Sha256Context.h"

namespace {
std::string hex(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string digestOf(const std::string& message) {
    uint8_t digest[32];
    EXPECT_TRUE(sha256Digest(message.data(), message.size(), digest));
    return hex(digest, 32);
}
}  // namespace

TEST(Sha256Test, StandardExamples) {
    EXPECT_EQ(digestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // One million "a", fed in uneven pieces.
    Sha256Context context;
    const std::string piece(997, 'a');
    uint64_t left = 1000000;
    while (left > 0) {
        const uint64_t n = left < piece.size() ? left : piece.size();
        ASSERT_TRUE(context.update(piece.data(), n));
        left -= n;
    }
    uint8_t digest[32];
    ASSERT_TRUE(context.final(digest));
    EXPECT_EQ(hex(digest, 32), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Test, AgreesWithOpenSslOnEveryLengthAroundTheBlocks) {
    std::mt19937 random(20270102);
    std::vector<uint8_t> message(300);
    for (auto& b : message) b = static_cast<uint8_t>(random());
    // 55 bytes pad within one block, 56 need a second; every split of the updates as well.
    for (size_t length = 0; length <= message.size(); ++length) {
        uint8_t ours[32], theirs[32];
        unsigned size = 32;
        ASSERT_EQ(EVP_Digest(message.data(), length, theirs, &size, EVP_sha256(), nullptr), 1);
        Sha256Context context;
        const size_t split = length * 5 / 7;
        ASSERT_TRUE(context.update(message.data(), split));
        ASSERT_TRUE(context.update(message.data() + split, length - split));
        ASSERT_TRUE(context.final(ours));
        ASSERT_EQ(hex(ours, 32), hex(theirs, 32)) << length;
    }
}

TEST(Sha256Test, FinishedAndCorruptedContexts) {
    Sha256Context context;
    EXPECT_TRUE(context.update(nullptr, 0));
    EXPECT_FALSE(context.update(nullptr, 1));
    ASSERT_TRUE(context.update("abc", 3));
    uint8_t first[32], second[32];
    ASSERT_TRUE(context.final(first));
    ASSERT_TRUE(context.final(second));
    EXPECT_EQ(hex(first, 32), hex(second, 32));
    EXPECT_FALSE(context.update("d", 1));
    EXPECT_FALSE(context.final(second));
    EXPECT_FALSE(context.final(nullptr));
    context.reset();
    ASSERT_TRUE(context.update("abc", 3));
    ASSERT_TRUE(context.final(second));
    EXPECT_EQ(hex(first, 32), hex(second, 32));
    EXPECT_FALSE(sha256Digest(nullptr, 1, first));
}

TEST(HmacSha256Test, Rfc4231Cases) {
    struct Case {
        std::string key;
        std::string data;
        const char* mac;  // case 5 gives only the first 128 bits
    };
    std::string case4Key;
    for (int i = 1; i <= 25; ++i) case4Key += static_cast<char>(i);
    const std::string bigKey(131, '\xaa');
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {case4Key, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {bigKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {bigKey,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
         "be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& c : cases) {
        uint8_t mac[32];
        ASSERT_TRUE(hmacSha256Digest(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac));
        const std::string expected = c.mac;
        EXPECT_EQ(hex(mac, 32).substr(0, expected.size()), expected);
    }
}

TEST(HmacSha256Test, KeyLengthsAndReuseAgreeWithOpenSsl) {
    std::mt19937 random(7);
    HmacSha256Context context;
    for (size_t keyLength : {0, 1, 32, 63, 64, 65, 200}) {
        // OpenSSL refuses a null key, which an empty vector's data() is.
        std::vector<uint8_t> key(keyLength);
        key.reserve(1);
        for (auto& b : key) b = static_cast<uint8_t>(random());
        ASSERT_TRUE(context.setKey(key.data(), key.size()));
        for (size_t length : {0, 1, 55, 56, 64, 1000}) {
            std::vector<uint8_t> data(length);
            data.reserve(1);
            for (auto& b : data) b = static_cast<uint8_t>(random());
            uint8_t theirs[32];
            unsigned size = 32;
            ASSERT_NE(
                HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), theirs, &size),
                nullptr);
            // A reused context gives the same MAC after every reset.
            for (int again = 0; again < 2; ++again) {
                uint8_t ours[32];
                context.reset();
                ASSERT_TRUE(context.update(data.data(), data.size()));
                ASSERT_TRUE(context.final(ours));
                ASSERT_EQ(hex(ours, 32), hex(theirs, 32)) << keyLength << " " << length;
            }
        }
    }
    EXPECT_FALSE(context.setKey(nullptr, 3));
    uint8_t mac[32];
    EXPECT_FALSE(hmacSha256Digest("k", 1, nullptr, 2, mac));
    EXPECT_TRUE(hmacSha256Digest("k", 1, nullptr, 0, mac));
}
