// STUN messages from a relay server: the parser reads nothing outside the datagram, addresses it
// reads encode back, and a TURN client fed the message (under a transaction ID it sent, and as it
// came) stays within bounds whatever the message claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NoListener.h"
#include "rtmfp/TurnClient.h"

namespace {
class FixedRandom : public RandomSource {
public:
    bool fill(void* bytes, uint32_t length) override {
        std::memset(bytes, 0x5a, length);
        return true;
    }
};

class QuietHost : public RtmfpHost {
public:
    uint32_t now() override { return m_now; }
    void post(int32_t, RtmfpObject*, void*) override {}
    void wantWrite(int32_t) override {}
    bool sendDatagram(const uint8_t*, uint32_t, const sockaddr*, uint32_t, int32_t) override { return true; }
    uint32_t m_now = 5000;
};

// Keeps the last request the client sent; what it hands on is checked to lie in the input.
class Delegate : public TurnClientDelegate {
public:
    void onAllocated(TurnClient*, void*) override {}
    void onAllocationFailed(TurnClient*, void*) override {}
    void onDatagram(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr*, uint32_t,
                    int32_t) override {
        if (length != 0 && (data < m_begin || data + length > m_end)) std::abort();
    }
    bool sendDatagram(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr*, uint32_t) override {
        m_last.assign(data, data + length);
        return true;
    }
    const uint8_t* m_begin = nullptr;
    const uint8_t* m_end = nullptr;
    std::vector<uint8_t> m_last;
};

void checkParse(const uint8_t* data, uint32_t size) {
    stun::Message message;
    if (!stun::parse(data, size, &message)) return;
    if (message.hasData && message.dataLength != 0 &&
        (message.data < data || message.data + message.dataLength > data + size))
        std::abort();
    uint8_t value[20];
    if (message.hasPeer) {
        const uint32_t length = stun::encodeXorAddress(&message.peer, message.transactionId, value);
        RtmfpSocketAddress back;
        if (length == 0 || !stun::decodeXorAddress(value, length, message.transactionId, &back) ||
            !back.equals(&message.peer))
            std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    static FixedRandom* random = new FixedRandom();
    static QuietHost* host = new QuietHost();
    static NoListener* listener = new NoListener();
    static CryptoAdapter* crypto = CryptoAdapter::create(random, nullptr);
    static Instance* instance = new Instance(host, listener, crypto, new FlowMetadataCodec(true));
    checkParse(data, static_cast<uint32_t>(size));

    Delegate delegate;
    auto* client = new TurnClient(instance, &delegate, nullptr);
    client->setServer("127.0.0.1:3478", AF_INET);
    host->m_now += 1;
    instance->fireTimers();
    RtmfpSocketAddress server;
    server.setFromText("127.0.0.1:3478");
    sockaddr_storage from{};
    uint32_t fromLength = sizeof(from);
    server.getSockaddr(&from, &fromLength);
    std::vector<uint8_t> copy(data, data + size);
    for (int pass = 0; pass < 2; ++pass) {
        // First under the client's own transaction ID, so that answers are taken.
        if (pass == 0 && copy.size() >= 20 && delegate.m_last.size() >= 20)
            std::memcpy(copy.data() + 8, delegate.m_last.data() + 8, 12);
        if (pass == 1) copy.assign(data, data + size);
        delegate.m_begin = copy.data();
        delegate.m_end = copy.data() + copy.size();
        client->onDatagram(copy.data(), static_cast<uint32_t>(copy.size()), reinterpret_cast<const sockaddr*>(&from),
                           fromLength, 1);
    }
    client->close();
    client->release();
    return 0;
}
