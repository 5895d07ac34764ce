// Datagrams from the network into an instance: the input is a plaintext body, protected under the
// default key and sent to the startup session, then sent again raw. Nothing the instance does with
// it may read out of bounds, leak or loop; a burst of it from one address gets no more than the
// answers an address may have at once, and the startup queue stays within its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NoListener.h"
#include "rtmfp/HandshakeSession.h"
#include "rtmfp/Instance.h"
#include "rtmfp/PacketFormat.h"

namespace {
class CountingRandom : public RandomSource {
public:
    bool fill(void* bytes, uint32_t length) override {
        auto* out = static_cast<uint8_t*>(bytes);
        for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(m_next++ * 151 + 7);
        return true;
    }

private:
    uint32_t m_next = 1;
};

class QuietHost : public RtmfpHost {
public:
    uint32_t now() override { return m_now; }
    void post(int32_t type, RtmfpObject* object, void*) override {
        if (object != nullptr) object->retain();
        m_work.emplace_back(type, object);
    }
    void wantWrite(int32_t) override { m_write = true; }
    bool sendDatagram(const uint8_t*, uint32_t length, const sockaddr*, uint32_t, int32_t) override {
        m_sent += length;
        return true;
    }

    uint32_t m_now = 5000;
    bool m_write = false;
    uint32_t m_sent = 0;
    std::vector<std::pair<int32_t, RtmfpObject*>> m_work;
};

void drain(QuietHost& host, Instance* instance, int32_t interfaceId) {
    for (int round = 0; round < 16 && (!host.m_work.empty() || host.m_write); ++round) {
        auto work = std::move(host.m_work);
        host.m_work.clear();
        for (auto& [type, object] : work) {
            instance->runWorkItem(type, object);
            RtmfpObject::releaseIfAny(object);
        }
        if (host.m_write) {
            host.m_write = false;
            for (int i = 0; i < 64 && instance->serviceInterface(interfaceId); ++i) {
            }
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4000) return 0;
    static CountingRandom* random = new CountingRandom();
    QuietHost host;
    NoListener listener;
    CryptoAdapter* crypto = CryptoAdapter::create(random, nullptr);
    auto* codec = new FlowMetadataCodec(true);
    auto* instance = new Instance(&host, &listener, crypto, codec);
    const int32_t interfaceId = instance->addInterface(1);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = 0x8f07;
    in.sin_addr.s_addr = 0x0100007f;
    RtmfpSocketAddress source;
    source.setSockaddr(reinterpret_cast<sockaddr*>(&in));

    std::vector<uint8_t> datagram(4 + size + 16 + 32);
    uint32_t length = 0;
    if (crypto->protectPacket(nullptr, data, static_cast<uint32_t>(size), datagram.data() + 4,
                              static_cast<uint32_t>(datagram.size() - 4), &length)) {
        datagram.resize(4 + length);
        scrambleSessionId(datagram.data(), static_cast<uint32_t>(datagram.size()), 0);
        // A burst, as a flood sends it, before the loop sends anything.
        constexpr int kBurst = 8;
        for (int i = 0; i < kBurst; ++i) {
            instance->onDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()), &source, interfaceId);
        }
        if (instance->handshake()->queuedCount() > HandshakeSession::kQueueLimit) std::abort();
        drain(host, instance, interfaceId);
        // An unproven address is answered with at most three times its bytes.
        if (host.m_sent > HandshakeSession::kAnswerFactor * kBurst * datagram.size()) std::abort();
        // The same body once more, as if a session answered: to session 1 when one was made.
        scrambleSessionId(datagram.data(), static_cast<uint32_t>(datagram.size()), 1);
        instance->onDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()), &source, interfaceId);
        drain(host, instance, interfaceId);
    }
    const std::vector<uint8_t> raw(data, data + size);
    instance->onDatagram(raw.data(), static_cast<uint32_t>(raw.size()), &source, interfaceId);
    drain(host, instance, interfaceId);
    instance->shutdown();
    drain(host, instance, interfaceId);
    instance->release();
    codec->release();
    crypto->release();
    for (auto& [type, object] : host.m_work) RtmfpObject::releaseIfAny(object);
    return 0;
}
