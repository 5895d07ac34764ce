// Session key components from the network, as a responder and as an initiator reads them: a
// component is refused or yields keys, never a read past its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtmfp/CryptoAdapter.h"

namespace {
// A fixed source keeps the identities (and so each input's path) the same from run to run.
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

struct Peers {
    Peers()
        : random(new CountingRandom()), a(CryptoAdapter::create(random, nullptr)),
          b(CryptoAdapter::create(random, "b")) {
        if (a == nullptr || b == nullptr) std::abort();
    }
    CountingRandom* random;
    CryptoAdapter* a;
    CryptoAdapter* b;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Peers peers;
    if (size > 8192) return 0;
    const std::vector<uint8_t> bytes(data, data + size);
    const auto length = static_cast<uint32_t>(bytes.size());
    SessionCrypto* responder = nullptr;
    uint8_t* answer = nullptr;
    uint32_t answerLength = 0;
    if (peers.b->makeResponderComponent(peers.a->ownCertificate(), bytes.data(), length, &responder, &answer,
                                        &answerLength)) {
        RtmfpFree(answer);
        responder->release();
    }
    SessionCrypto* initiator = nullptr;
    uint8_t* offer = nullptr;
    uint32_t offerLength = 0;
    if (!peers.a->makeInitiatorComponent(peers.b->ownCertificate(), &initiator, &offer, &offerLength)) std::abort();
    RtmfpFree(offer);
    peers.a->completeInitiator(peers.b->ownCertificate(), bytes.data(), length, initiator);
    initiator->release();
    return 0;
}
