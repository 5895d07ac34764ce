#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <random>
#include <vector>

#include "rtmfp/DiffieHellman.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const BIGNUM* n) {
    Bytes out(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    return out;
}

// base^exponent mod prime by OpenSSL, minimal big-endian.
Bytes openSslModExp(const Bytes& base, const Bytes& exponent, const Bytes& prime) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* b = BN_bin2bn(base.data(), static_cast<int>(base.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    BIGNUM* p = BN_bin2bn(prime.data(), static_cast<int>(prime.size()), nullptr);
    BIGNUM* r = BN_new();
    EXPECT_EQ(BN_mod_exp(r, b, e, p, ctx), 1);
    Bytes out = bytesOf(r);
    for (BIGNUM* n : {b, e, p, r}) BN_free(n);
    BN_CTX_free(ctx);
    return out;
}

struct FixedRandom : RandomSource {
    explicit FixedRandom(Bytes bytes, bool works = true) : bytes(std::move(bytes)), works(works) {}
    bool fill(void* out, uint32_t length) override {
        if (!works || length > bytes.size()) return false;
        std::memcpy(out, bytes.data(), length);
        return true;
    }
    Bytes bytes;
    bool works;
};

Bytes publicOf(DiffieHellman& dh) {
    uint32_t length = 0;
    const uint8_t* key = dh.publicKey(&length);
    return key != nullptr ? Bytes(key, key + length) : Bytes();
}
}  // namespace

TEST(DiffieHellmanTest, GroupPrimesAreTheStandardOnes) {
    BIGNUM* primes[] = {BN_get_rfc2409_prime_1024(nullptr), BN_get_rfc3526_prime_1536(nullptr),
                        BN_get_rfc3526_prime_2048(nullptr)};
    const int32_t groups[] = {2, 5, 14};
    const uint32_t keys[] = {16, 32, 48};
    for (int i = 0; i < 3; ++i) {
        const DiffieHellmanGroup* row = findDiffieHellmanGroup(groups[i]);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(Bytes(row->prime, row->prime + row->primeLength), bytesOf(primes[i])) << groups[i];
        EXPECT_EQ(row->generator, 2);
        EXPECT_EQ(row->privateKeyLength, keys[i]);
        BN_free(primes[i]);
    }
    EXPECT_EQ(findDiffieHellmanGroup(1), nullptr);
    EXPECT_EQ(findDiffieHellmanGroup(-1), nullptr);
}

TEST(DiffieHellmanTest, KeysAndSecretsAgreeWithOpenSsl) {
    std::mt19937 random(2409);
    for (int32_t group : {2, 5, 14}) {
        const DiffieHellmanGroup* row = findDiffieHellmanGroup(group);
        const Bytes prime(row->prime, row->prime + row->primeLength);
        for (int round = 0; round < 4; ++round) {
            Bytes a(row->privateKeyLength), b(row->privateKeyLength);
            for (auto* key : {&a, &b}) {
                for (auto& byte : *key) byte = static_cast<uint8_t>(random());
            }
            // Leading zero bytes in a private key change nothing.
            a[0] = 0;
            if (round == 1) a[1] = 0;
            DiffieHellman alice, bob;
            ASSERT_TRUE(alice.setGroup(group));
            ASSERT_TRUE(bob.setGroup(group));
            ASSERT_TRUE(alice.setPrivateKey(a.data(), static_cast<uint32_t>(a.size())));
            FixedRandom source(b);
            ASSERT_TRUE(bob.generatePrivateKey(static_cast<uint32_t>(b.size()), &source));
            const Bytes alicePublic = publicOf(alice), bobPublic = publicOf(bob);
            EXPECT_EQ(alicePublic, openSslModExp({2}, a, prime));
            EXPECT_LE(alicePublic.size(), prime.size());
            EXPECT_NE(alicePublic[0], 0);  // minimal length
            ASSERT_TRUE(alice.computeSharedSecret(bobPublic.data(), static_cast<uint32_t>(bobPublic.size())));
            ASSERT_TRUE(bob.computeSharedSecret(alicePublic.data(), static_cast<uint32_t>(alicePublic.size())));
            uint32_t aLength = 0, bLength = 0;
            const uint8_t* aSecret = alice.sharedSecret(&aLength);
            const uint8_t* bSecret = bob.sharedSecret(&bLength);
            ASSERT_NE(aSecret, nullptr);
            EXPECT_EQ(Bytes(aSecret, aSecret + aLength), Bytes(bSecret, bSecret + bLength));
            EXPECT_EQ(Bytes(aSecret, aSecret + aLength), openSslModExp(bobPublic, a, prime));

            DiffieHellman shorter;
            shorter.setGroup(group);
            shorter.setPrivateKey(a.data() + 1, static_cast<uint32_t>(a.size() - 1));
            EXPECT_EQ(publicOf(shorter), alicePublic);
        }
    }
}

TEST(DiffieHellmanTest, PeerKeysOutOfRangeOrTooPlainAreRefused) {
    DiffieHellman dh;
    ASSERT_TRUE(dh.setGroup(2));
    const Bytes x(16, 0x5a);
    ASSERT_TRUE(dh.setPrivateKey(x.data(), 16));
    const DiffieHellmanGroup* row = findDiffieHellmanGroup(2);
    Bytes pMinus1(row->prime, row->prime + row->primeLength);
    pMinus1.back() -= 1;
    struct Case {
        Bytes key;
        bool accepted;
    };
    const Case cases[] = {
        {{0x01}, false},
        {pMinus1, false},
        {{0x01, 0x00, 0x00, 0x00}, false},  // exactly 2^24
        {{0xff, 0xff, 0x00, 0x00}, true},   // 16 one bits, then 16 zero bits
        {{0xff, 0xfe, 0x00, 0x00}, false},  // 15 one bits
        {{0x00, 0x00, 0xff, 0xff, 0x00, 0x00}, true},
        {{0xff, 0xff, 0xff, 0xff, 0xff}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dh.computeSharedSecret(c.key.data(), static_cast<uint32_t>(c.key.size())), c.accepted);
        EXPECT_EQ(dh.sharedSecret(nullptr) != nullptr, c.accepted);
    }
    EXPECT_FALSE(dh.computeSharedSecret(nullptr, 4));
}

TEST(DiffieHellmanTest, StateRules) {
    DiffieHellman dh;
    EXPECT_FALSE(dh.setGenerator(1));
    EXPECT_EQ(publicOf(dh), Bytes());
    const uint8_t prime[] = {0x17};  // 23
    const uint8_t key[] = {0x06};
    ASSERT_TRUE(dh.setPrime(prime, 1));
    ASSERT_TRUE(dh.setPrivateKey(key, 1));
    EXPECT_EQ(publicOf(dh), Bytes());  // no generator yet
    ASSERT_TRUE(dh.setGenerator(5));
    EXPECT_EQ(publicOf(dh), Bytes{8});    // 5^6 mod 23
    const uint8_t otherPrime[] = {0x1d};  // 29
    ASSERT_TRUE(dh.setPrime(otherPrime, 1));
    EXPECT_EQ(publicOf(dh), Bytes{0x17});  // 5^6 mod 29 = 23: recomputed after the change
    EXPECT_FALSE(dh.setPrime(prime, 0));
    EXPECT_FALSE(dh.setPrivateKey(nullptr, 1));

    // A source that cannot give the private key leaves none.
    FixedRandom broken(Bytes(16, 1), false);
    EXPECT_FALSE(dh.generatePrivateKey(16, &broken));
    EXPECT_EQ(publicOf(dh), Bytes());
    EXPECT_FALSE(dh.generatePrivateKey(16, nullptr));
    EXPECT_FALSE(dh.generatePrivateKey(0, &broken));
}
