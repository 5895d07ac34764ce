#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "rtmfp/CryptoAdapter.h"
#include "rtmfp/PacketFormat.h"

namespace {
using Bytes = std::vector<uint8_t>;

class FailingRandom : public RandomSource {
public:
    bool fill(void*, uint32_t) override { return false; }
};

struct Adapter {
    explicit Adapter(const char* hostname = nullptr) : adapter(CryptoAdapter::create(nullptr, hostname)) {}
    ~Adapter() {
        if (adapter != nullptr) adapter->release();
    }
    CryptoAdapter* operator->() const { return adapter; }
    CryptoAdapter* adapter;
};

Bytes taken(uint8_t* bytes, uint32_t length) {
    Bytes out(bytes, bytes + length);
    RtmfpFree(bytes);
    return out;
}

// The session crypto of each side after a complete key agreement; null on a refusal.
struct Agreement {
    SessionCrypto* initiator = nullptr;
    SessionCrypto* responder = nullptr;
    Bytes initiatorComponent;
    ~Agreement() {
        RtmfpObject::releaseIfAny(initiator);
        RtmfpObject::releaseIfAny(responder);
    }
};

bool agree(CryptoAdapter* a, CryptoAdapter* b, Agreement* out) {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!a->makeInitiatorComponent(b->ownCertificate(), &out->initiator, &bytes, &length)) return false;
    out->initiatorComponent = taken(bytes, length);
    if (!b->makeResponderComponent(a->ownCertificate(), out->initiatorComponent.data(),
                                   static_cast<uint32_t>(out->initiatorComponent.size()), &out->responder, &bytes,
                                   &length)) {
        return false;
    }
    const Bytes answer = taken(bytes, length);
    return a->completeInitiator(b->ownCertificate(), answer.data(), static_cast<uint32_t>(answer.size()),
                                out->initiator);
}

Bytes protect(SessionCrypto* crypto, const Bytes& plaintext) {
    Bytes out(plaintext.size() + 64);
    uint32_t length = 0;
    if (!crypto->protect(plaintext.data(), static_cast<uint32_t>(plaintext.size()), out.data(),
                         static_cast<uint32_t>(out.size()), &length)) {
        return {};
    }
    out.resize(length);
    return out;
}

bool unprotect(SessionCrypto* crypto, const Bytes& packet, Bytes* body = nullptr) {
    Bytes out(packet.size());
    uint32_t length = 0;
    if (!crypto->unprotect(packet.data(), static_cast<uint32_t>(packet.size()), out.data(),
                           static_cast<uint32_t>(out.size()), &length)) {
        return false;
    }
    if (body != nullptr) *body = Bytes(out.begin(), out.begin() + length);
    return true;
}

Bytes component(std::initializer_list<Bytes> options) {
    Bytes out;
    for (const Bytes& option : options) out.insert(out.end(), option.begin(), option.end());
    return out;
}
}  // namespace

TEST(CryptoAdapterTest, IdentityCertificateAndDiscriminator) {
    FailingRandom failing;
    EXPECT_EQ(CryptoAdapter::create(&failing, nullptr), nullptr);

    Adapter a("host.example");
    ASSERT_NE(a.adapter, nullptr);
    const Certificate* own = a->ownCertificate();
    EXPECT_TRUE(own->hasStaticKey());
    EXPECT_TRUE(own->supportsGroup(2));
    EXPECT_EQ(own->canonicalLength(), own->bytes().length());
    ASSERT_NE(own->hostname(), nullptr);
    // The peer id is the digest of the whole certificate (it has no marker).
    uint8_t digest[32];
    ASSERT_TRUE(sha256Digest(own->bytes().data(), own->bytes().length(), digest));
    RtmfpBuffer hex(nullptr, 0, RtmfpBuffer::kGrowable);
    ASSERT_TRUE(hex.appendHexText(digest, 32));
    EXPECT_EQ(std::string(a->ownPeerIdHex()), std::string(reinterpret_cast<const char*>(hex.data()), 64));

    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(a->epdForCertificate(own, &bytes, &length));
    const Bytes epd = taken(bytes, length);
    ASSERT_EQ(epd.size(), 34u);
    EXPECT_EQ(epd[0], 0x21);
    EXPECT_EQ(epd[1], 0x0f);
    EXPECT_EQ(Bytes(epd.begin() + 2, epd.end()), Bytes(digest, digest + 32));
    EXPECT_TRUE(a->epdMatchesOwn(epd.data(), 34));
    UInt256 ring, expected;
    ASSERT_TRUE(a->ownRingAddress(&ring));
    ASSERT_TRUE(a->ringAddressOf(epd.data(), 34, &expected));
    EXPECT_TRUE(ring.equals(expected));

    Adapter b;
    EXPECT_FALSE(b->epdMatchesOwn(epd.data(), 34));
    EXPECT_NE(b->compareCertificates(a->ownCertificate()), 0);
    EXPECT_EQ(b->compareCertificates(a->ownCertificate()), -a->compareCertificates(b->ownCertificate()));
    EXPECT_EQ(a->compareCertificates(a->ownCertificate()), 0);
    EXPECT_EQ(a->compareCertificates(nullptr), -1);

    // A required hostname selects by hostname; ancillary data by the certificate's flag.
    const char name[] = "host.example";
    RtmfpBuffer byName(nullptr, 0, RtmfpBuffer::kGrowable);
    ASSERT_TRUE(appendOption(0x00, name, sizeof(name) - 1, &byName));
    EXPECT_TRUE(a->epdMatchesOwn(byName.data(), byName.length()));
    EXPECT_FALSE(b->epdMatchesOwn(byName.data(), byName.length()));
    // A server's certificate accepts ancillary data (a URL), a plain one does not.
    EndpointDiscriminator byUrl;
    const char url[] = "rtmfp://host.example/app";
    ASSERT_TRUE(byUrl.setAncillaryData(reinterpret_cast<const uint8_t*>(url), sizeof(url) - 1));
    RtmfpBuffer urlBytes;
    ASSERT_TRUE(byUrl.encode(&urlBytes));
    CryptoAdapter* server = CryptoAdapter::create(nullptr, nullptr, true);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->ownCertificate()->acceptsAncillaryData());
    EXPECT_TRUE(server->epdMatchesOwn(urlBytes.data(), urlBytes.length()));
    EXPECT_FALSE(b->epdMatchesOwn(urlBytes.data(), urlBytes.length()));
    server->release();

    ASSERT_TRUE(a->makeSignature(epd.data(), 34, &bytes, &length));
    EXPECT_EQ(taken(bytes, length), Bytes({'X'}));
}

TEST(CryptoAdapterTest, DefaultInitiatorComponent) {
    Adapter a, b;
    Agreement agreement;
    ASSERT_TRUE(agree(a.adapter, b.adapter, &agreement));
    const Bytes& c = agreement.initiatorComponent;
    // Group select 2, 64 bytes of extra randomness, HMAC and sequence numbers on request.
    ASSERT_EQ(c.size(), 3u + 2 + 64 + 7);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 5), Bytes({0x02, 0x1d, 0x02, 0x41, 0x0e}));
    EXPECT_EQ(Bytes(c.end() - 7, c.end()), Bytes({0x03, 0x1a, 0x02, 0x0a, 0x02, 0x1e, 0x02}));
    // Neither side asked: packets carry the checksum, no sequence numbers.
    for (SessionCrypto* s : {agreement.initiator, agreement.responder}) {
        EXPECT_FALSE(s->sendsHmac());
        EXPECT_FALSE(s->checksHmac());
        EXPECT_FALSE(s->sendsSequence());
        EXPECT_FALSE(s->checksSequence());
        EXPECT_EQ(s->m_dh, nullptr);
        EXPECT_EQ(s->m_nearComponent, nullptr);
    }
}

TEST(CryptoAdapterTest, BothSidesDeriveTheSameKeysUnderEveryNegotiation) {
    struct Case {
        int32_t hmacSend, hmacRecv, seqSend, seqRecv;  // of the initiator; the responder keeps defaults
        int32_t rHmacSend, rHmacRecv, rSeqSend, rSeqRecv;
        bool hmacToResponder, hmacToInitiator, seqToResponder, seqToInitiator;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, false, false, false, false}, {1, 0, 0, 0, 0, 0, 0, 0, true, false, false, false},
        {0, 2, 0, 0, 0, 0, 0, 0, false, true, false, false},  {0, 0, 1, 2, 0, 0, 0, 0, false, false, true, true},
        {0, 0, 0, 0, 0, 1, 0, 1, true, false, true, false},   {1, 2, 1, 2, 1, 2, 1, 2, true, true, true, true},
        {2, 0, 2, 0, 0, 0, 0, 0, false, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.hmacSend << k.hmacRecv << k.seqSend << k.seqRecv << k.rHmacSend
                                        << k.rHmacRecv << k.rSeqSend << k.rSeqRecv);
        Adapter a, b;
        a->setHmacModes(k.hmacSend, 0, k.hmacRecv);
        a->setSequenceModes(k.seqSend, k.seqRecv);
        b->setHmacModes(k.rHmacSend, 0, k.rHmacRecv);
        b->setSequenceModes(k.rSeqSend, k.rSeqRecv);
        Agreement agreement;
        ASSERT_TRUE(agree(a.adapter, b.adapter, &agreement));
        SessionCrypto* i = agreement.initiator;
        SessionCrypto* r = agreement.responder;
        EXPECT_EQ(i->sendsHmac(), k.hmacToResponder);
        EXPECT_EQ(r->checksHmac(), k.hmacToResponder);
        EXPECT_EQ(r->sendsHmac(), k.hmacToInitiator);
        EXPECT_EQ(i->checksHmac(), k.hmacToInitiator);
        EXPECT_EQ(i->sendsSequence(), k.seqToResponder);
        EXPECT_EQ(r->checksSequence(), k.seqToResponder);
        EXPECT_EQ(r->sendsSequence(), k.seqToInitiator);
        EXPECT_EQ(i->checksSequence(), k.seqToInitiator);

        uint8_t near[32], far[32];
        EXPECT_EQ(a->nearNonce(near, 32, i), 32u);
        EXPECT_EQ(b->farNonce(far, 32, r), 32u);
        EXPECT_EQ(Bytes(near, near + 32), Bytes(far, far + 32));
        EXPECT_EQ(a->farNonce(nullptr, 0, i), 32u);
        EXPECT_EQ(a->farNonce(nullptr, 0, nullptr), 0u);

        const Bytes message = {0x8b, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        for (int round = 0; round < 3; ++round) {
            Bytes body;
            ASSERT_TRUE(unprotect(r, protect(i, message), &body));
            ASSERT_GE(body.size(), message.size());
            EXPECT_EQ(Bytes(body.begin(), body.begin() + static_cast<long>(message.size())), message);
            ASSERT_TRUE(unprotect(i, protect(r, message), &body));
            EXPECT_EQ(Bytes(body.begin(), body.begin() + static_cast<long>(message.size())), message);
        }
        // The default context cannot read what the session keys protect.
        EXPECT_FALSE(unprotect(a->defaultSessionCrypto(), protect(i, message)));
    }
}

TEST(CryptoAdapterTest, ComponentsRefusedByTheirNegotiation) {
    Adapter a, b;
    const Bytes group = {0x02, 0x1d, 0x02};
    struct Case {
        const char* what;
        Bytes component;
        int32_t responderHmacRecv;
        bool accepted;
    };
    const Case cases[] = {
        {"well formed", component({group, {0x03, 0x1a, 0x02, 0x0a}}), 0, true},
        {"length 3", component({group, {0x03, 0x1a, 0x04, 0x03}}), 0, false},
        {"length 33", component({group, {0x03, 0x1a, 0x04, 0x21}}), 0, false},
        {"length without a send flag", component({group, {0x03, 0x1a, 0x01, 0x0a}}), 0, false},
        {"no HMAC offered to a responder that requires one", component({group, {0x03, 0x1a, 0x01, 0x00}}), 2, false},
        {"HMAC on request to a responder that requires one", component({group, {0x03, 0x1a, 0x02, 0x0a}}), 2, true},
        {"two groups", component({group, group}), 0, false},
        {"group 3", component({{0x02, 0x1d, 0x03}}), 0, false},
        {"no group", component({{0x03, 0x1a, 0x02, 0x0a}}), 0, false},
        {"empty HMAC option", component({group, {0x01, 0x1a}}), 0, false},
        {"markers between options", component({{0x00}, group, {0x00, 0x00}}), 0, true},
        {"option running past the end", component({group, {0x05, 0x1a, 0x02}}), 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        b->setHmacModes(0, 0, k.responderHmacRecv);
        SessionCrypto* crypto = nullptr;
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        const bool accepted =
            b->makeResponderComponent(a->ownCertificate(), k.component.data(),
                                      static_cast<uint32_t>(k.component.size()), &crypto, &bytes, &length);
        EXPECT_EQ(accepted, k.accepted);
        if (accepted) {
            RtmfpFree(bytes);
            crypto->release();
        }
    }
}

TEST(CryptoAdapterTest, DefaultProtectionBesideOpenSsl) {
    Adapter a;
    SessionCrypto* startup = a->defaultSessionCrypto();
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(a->defaultSessionCrypto(), startup);
    uint8_t out[64];
    uint32_t length = 0;
    const uint8_t one = 0x0b;
    ASSERT_TRUE(a->protectPacket(nullptr, &one, 1, out, sizeof(out), &length));
    ASSERT_EQ(length, 16u);

    // OpenSSL decrypts it under the default key: checksum, the byte, 13 bytes of padding.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const uint8_t iv[16] = {};
    uint8_t plain[32];
    int n = 0;
    ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, rtmfpDefaultKey(), iv), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    ASSERT_EQ(EVP_DecryptUpdate(ctx, plain, &n, out, 16), 1);
    EVP_CIPHER_CTX_free(ctx);
    ASSERT_EQ(n, 16);
    const uint16_t sum = RtmfpBuffer::internetChecksum(plain + 2, 14);
    EXPECT_EQ(plain[0], sum >> 8);
    EXPECT_EQ(plain[1], sum & 0xff);
    EXPECT_EQ(plain[2], one);
    for (int i = 3; i < 16; ++i) EXPECT_EQ(plain[i], 0xff);

    Bytes body;
    ASSERT_TRUE(unprotect(startup, Bytes(out, out + 16), &body));
    EXPECT_EQ(body.size(), 14u);
    EXPECT_EQ(body[0], one);

    // Whole blocks only, and the output must hold the padded body.
    EXPECT_FALSE(unprotect(startup, Bytes(out, out + 15)));
    EXPECT_FALSE(unprotect(startup, Bytes(out, out + 8)));
    const Bytes fourteen(14, 0x42);
    EXPECT_FALSE(startup->protect(fourteen.data(), 14, out, 15, &length));
    EXPECT_TRUE(startup->protect(fourteen.data(), 14, out, 16, &length));
    EXPECT_FALSE(startup->protect(fourteen.data(), 15, out, 16, &length));
}

TEST(CryptoAdapterTest, AlteredCiphertextFailsTheChecksumOrTheHmac) {
    Adapter a, b;
    a->setHmacModes(1, 10, 2);
    Agreement withHmac;
    ASSERT_TRUE(agree(a.adapter, b.adapter, &withHmac));
    ASSERT_TRUE(withHmac.initiator->sendsHmac());
    const Bytes message(40, 0x5a);
    struct Side {
        SessionCrypto* sender;
        SessionCrypto* receiver;
    };
    for (Side side : {Side{a->defaultSessionCrypto(), a->defaultSessionCrypto()},
                      Side{withHmac.initiator, withHmac.responder}, Side{withHmac.responder, withHmac.initiator}}) {
        const Bytes packet = protect(side.sender, message);
        ASSERT_FALSE(packet.empty());
        for (size_t at = 0; at < packet.size(); ++at) {
            Bytes altered = packet;
            altered[at] ^= 0x01;
            EXPECT_FALSE(unprotect(side.receiver, altered)) << at;
        }
        EXPECT_TRUE(unprotect(side.receiver, packet));
    }
}

TEST(CryptoAdapterTest, ReplayedSequenceNumbersAreRefused) {
    Adapter a, b;
    a->setSequenceModes(1, 0);
    b->setSequenceModes(0, 2);
    Agreement agreement;
    ASSERT_TRUE(agree(a.adapter, b.adapter, &agreement));
    SessionCrypto* sender = agreement.initiator;
    SessionCrypto* receiver = agreement.responder;
    ASSERT_TRUE(receiver->checksSequence());
    const Bytes message = {1, 2, 3};
    auto packetNumbered = [&](uint64_t n) {
        sender->m_nextSequence = n;
        return protect(sender, message);
    };
    const Bytes p100 = packetNumbered(100);
    EXPECT_TRUE(unprotect(receiver, p100));
    EXPECT_FALSE(unprotect(receiver, p100));
    EXPECT_TRUE(unprotect(receiver, packetNumbered(60)));
    for (uint64_t n = 0; n <= 28; ++n) EXPECT_FALSE(unprotect(receiver, packetNumbered(n))) << n;
    EXPECT_TRUE(unprotect(receiver, packetNumbered(29)));
    EXPECT_TRUE(unprotect(receiver, packetNumbered(101)));
}
