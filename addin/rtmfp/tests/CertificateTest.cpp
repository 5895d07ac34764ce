#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rtmfp/Certificate.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/Sha256Context.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes option(uint64_t type, const Bytes& value) {
    RtmfpBuffer out;
    EXPECT_TRUE(appendOption(type, value.data(), static_cast<uint32_t>(value.size()), &out));
    return Bytes(out.data(), out.data() + out.length());
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes digestOf(const uint8_t* bytes, size_t n) {
    Bytes out(32);
    EXPECT_TRUE(sha256Digest(bytes, n, out.data()));
    return out;
}
}  // namespace

TEST(CertificateTest, StaticKeyGroupsAndTheCanonicalPart) {
    Bytes key(128, 0x42);
    Bytes value = {0x02};
    value.insert(value.end(), key.begin(), key.end());
    const Bytes one = option(0x1d, value);
    Certificate certificate;
    ASSERT_TRUE(certificate.parse(one.data(), static_cast<uint32_t>(one.size())));
    EXPECT_EQ(certificate.canonicalLength(), one.size());
    EXPECT_TRUE(certificate.hasStaticKey());
    EXPECT_TRUE(certificate.supportsGroup(2));
    EXPECT_FALSE(certificate.supportsGroup(14));
    uint32_t length = 0;
    const uint8_t* at = certificate.staticKey(2, &length);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(Bytes(at, at + length), key);

    // After the marker nothing counts, and the peer id covers only what came before it.
    const Bytes canonical = concat({option(0x15, {0x0e}), option(0x0a, {})});
    const Bytes full = concat({canonical, {0x00}, option(0x00, {'h', 'o', 's', 't'}), option(0x15, {0x05})});
    ASSERT_TRUE(certificate.parse(full.data(), static_cast<uint32_t>(full.size())));
    EXPECT_EQ(certificate.canonicalLength(), canonical.size());
    EXPECT_EQ(certificate.hostname(), nullptr);
    EXPECT_TRUE(certificate.supportsGroup(14));
    EXPECT_FALSE(certificate.supportsGroup(5));
    EXPECT_TRUE(certificate.acceptsAncillaryData());
    EndpointDiscriminator epd;
    ASSERT_TRUE(epd.setFromCertificate(&certificate));
    ASSERT_NE(epd.peerId(), nullptr);
    EXPECT_TRUE(epd.peerId()->equalsBytes(digestOf(canonical.data(), canonical.size()).data(), 32));

    // A static key of an unknown group supports nothing, even beside an ephemeral group.
    const Bytes unknown = concat({option(0x1d, {0x07, 0x01, 0x02}), option(0x15, {0x02})});
    ASSERT_TRUE(certificate.parse(unknown.data(), static_cast<uint32_t>(unknown.size())));
    EXPECT_TRUE(certificate.hasStaticKey());
    for (int32_t group : {2, 5, 14}) EXPECT_FALSE(certificate.supportsGroup(group));

    const Bytes malformed[] = {
        {0x05, 0x15},              // length past the end
        option(0x15, {}),          // no group number
        option(0x1d, {0x81}),      // unfinished group number
        {0x02, 0x81, 0x81, 0x00},  // type past its option
    };
    for (const Bytes& bad : malformed) {
        EXPECT_FALSE(certificate.parse(bad.data(), static_cast<uint32_t>(bad.size())));
    }
}

TEST(EndpointDiscriminatorTest, EncodesParsesAndRendersThePeerId) {
    const Bytes certificateBytes = concat({option(0x00, {'e', 'x'}), option(0x0a, {}), option(0x15, {0x02})});
    Certificate certificate;
    ASSERT_TRUE(certificate.parse(certificateBytes.data(), static_cast<uint32_t>(certificateBytes.size())));
    ASSERT_STREQ(reinterpret_cast<const char*>(certificate.hostname()->data()), "ex");
    EndpointDiscriminator epd;
    ASSERT_TRUE(epd.setFromCertificate(&certificate));
    RtmfpBuffer encoded;
    ASSERT_TRUE(epd.encode(&encoded));
    const Bytes digest = digestOf(certificateBytes.data(), certificateBytes.size());
    Bytes expected = {0x21, 0x0f};
    expected.insert(expected.end(), digest.begin(), digest.end());
    expected = concat({expected, {0x03, 0x00, 'e', 'x'}, {0x01, 0x0a}});
    EXPECT_EQ(Bytes(encoded.data(), encoded.data() + encoded.length()), expected);

    EndpointDiscriminator back;
    ASSERT_TRUE(back.parse(encoded.data(), encoded.length()));
    EXPECT_TRUE(back.peerId()->equals(epd.peerId()));
    EXPECT_STREQ(reinterpret_cast<const char*>(back.requiredHostname()->data()), "ex");
    ASSERT_NE(back.ancillaryData(), nullptr);
    EXPECT_EQ(back.ancillaryData()->length(), 0u);
    std::string hex;
    for (uint8_t b : digest) {
        static const char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    EXPECT_EQ(back.peerIdHex(), hex);

    EXPECT_FALSE(back.setPeerIdHex("abc"));
    EXPECT_EQ(back.peerId(), nullptr);
    EXPECT_EQ(back.peerIdHex(), nullptr);
    EXPECT_TRUE(back.setPeerIdHex(hex.c_str()));
    EXPECT_TRUE(back.peerId()->equals(epd.peerId()));
    const uint8_t bad[] = {0x21, 0x0f, 0x00};
    EXPECT_FALSE(back.parse(bad, sizeof(bad)));
    EXPECT_EQ(back.peerId(), nullptr);
    // Markers and unknown types are skipped.
    const Bytes skipped = concat({{0x00}, option(0x33, {1, 2}), option(0x0a, {9})});
    ASSERT_TRUE(back.parse(skipped.data(), static_cast<uint32_t>(skipped.size())));
    EXPECT_TRUE(back.ancillaryData()->equalsBytes("\x09", 1));
    EXPECT_EQ(back.peerId(), nullptr);
}
