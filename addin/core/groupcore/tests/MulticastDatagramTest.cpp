#include "core/groupcore/MulticastDatagram.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <string>

namespace {
using Bytes = std::vector<uint8_t>;

const std::string kPrefix = "G:010101000103020e61";

void AddOption(Bytes* out, uint8_t type, const Bytes& value) {
    out->push_back(static_cast<uint8_t>(1 + value.size()));  // values under 127 bytes here
    out->push_back(type);
    out->insert(out->end(), value.begin(), value.end());
}

// The datagram as OpenSSL makes it from the same description.
Bytes OpenSslSeal(const std::string& prefix, Bytes plaintext) {
    plaintext.resize((plaintext.size() + 15) / 16 * 16, 0);
    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size(), key);
    const unsigned char iv[16] = {};
    Bytes out(plaintext.size() + 16);
    int length = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, out.data(), &length, plaintext.data(), static_cast<int>(plaintext.size()));
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<size_t>(length));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), prefix.data(), static_cast<int>(prefix.size()), out.data(), out.size(), mac, &macLength);
    out.insert(out.end(), mac, mac + 8);
    return out;
}

Bytes OpenSslOpen(const std::string& prefix, const Bytes& datagram) {
    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size(), key);
    const unsigned char iv[16] = {};
    Bytes out(datagram.size());
    int length = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_DecryptUpdate(context, out.data(), &length, datagram.data(), static_cast<int>(datagram.size() - 8));
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<size_t>(length));
    return out;
}

Bytes SampleOptions() {
    Bytes options;
    AddOption(&options, 0x01, {1, 1});
    AddOption(&options, 0x01, {9, 9, 9});  // the last stream ID counts
    AddOption(&options, 0x0d, {10, 11, 12});
    AddOption(&options, 0x0d, {13});
    AddOption(&options, 0x1a, Bytes(32, 0xab));
    AddOption(&options, 0x1a, Bytes(31, 0xcd));  // not a peer ID
    AddOption(&options, 0x1b, {5, 6});
    AddOption(&options, 0x21, {7});
    AddOption(&options, 0x77, {8});  // unknown
    AddOption(&options, 0x2a, {});
    return options;
}
}  // namespace

TEST(MulticastDatagram, ReadsWhatOpenSslSealsAndSealsWhatOpenSslReads) {
    MulticastDatagramCodec codec;
    ASSERT_TRUE(codec.setKeys(kPrefix));
    const Bytes options = SampleOptions();
    const Bytes datagram = OpenSslSeal(kPrefix, options);
    const auto contents = codec.open(datagram.data(), static_cast<uint32_t>(datagram.size()));
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->streamId, (Bytes{9, 9, 9}));
    ASSERT_EQ(contents->fragments.size(), 2u);
    EXPECT_EQ(contents->fragments[0], (Bytes{10, 11, 12}));
    ASSERT_EQ(contents->announcers.size(), 1u);
    EXPECT_EQ(contents->announcers[0], Bytes(32, 0xab));
    EXPECT_EQ(contents->memberHints, (std::vector<Bytes>{{5, 6}}));
    EXPECT_EQ(contents->streamAnnouncements, (std::vector<Bytes>{{7}}));
    EXPECT_TRUE(contents->requestsAnnouncement);

    const auto sealed = codec.seal(options);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, datagram);
    Bytes padded = options;
    padded.resize((options.size() + 15) / 16 * 16, 0);
    EXPECT_EQ(OpenSslOpen(kPrefix, *sealed), padded);
}

TEST(MulticastDatagram, DropsWhatIsMisSizedForgedOrMalformed) {
    MulticastDatagramCodec codec;
    ASSERT_TRUE(codec.setKeys(kPrefix));
    // Eight bytes: no ciphertext, a tag over nothing, and nothing in it.
    const Bytes empty = OpenSslSeal(kPrefix, {});
    ASSERT_EQ(empty.size(), 8u);
    const auto nothing = codec.open(empty.data(), 8);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->streamId || nothing->requestsAnnouncement);

    const Bytes good = OpenSslSeal(kPrefix, SampleOptions());
    Bytes forgedTag = good;
    forgedTag.back() ^= 1;
    Bytes forgedBody = good;
    forgedBody[3] ^= 0x40;
    Bytes malformed;
    malformed.push_back(0x20);  // an option longer than the plaintext
    malformed.push_back(0x01);
    struct Case {
        const char* what;
        Bytes datagram;
    };
    const Case cases[] = {
        {"8192 bytes of ciphertext", OpenSslSeal(kPrefix, Bytes(8192, 0))},
        {"not whole blocks", Bytes(good.begin(), good.end() - 1)},
        {"under a tag", Bytes(7, 0)},
        {"tag changed", forgedTag},
        {"ciphertext changed", forgedBody},
        {"another group's keys", OpenSslSeal("G:020e62", SampleOptions())},
        {"malformed option list", OpenSslSeal(kPrefix, malformed)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(codec.open(c.datagram.data(), static_cast<uint32_t>(c.datagram.size()))) << c.what;
    }
    EXPECT_TRUE(codec.open(good.data(), static_cast<uint32_t>(good.size())));
    // 8184 bytes is the limit; the last whole block below it ends at 8176.
    EXPECT_FALSE(codec.seal(Bytes(8177, 0)));
    EXPECT_TRUE(codec.seal(Bytes(8176, 0)));
    MulticastDatagramCodec unkeyed;
    EXPECT_FALSE(unkeyed.open(good.data(), static_cast<uint32_t>(good.size())));
}
