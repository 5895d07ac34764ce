#pragma once

#include <cstdint>
#include <memory>

#include "rtmfp/RtmfpSocketAddress.h"

// Answers to startup packets nobody has proven the source of (RHello, Cookie Change) go to
// whatever address the datagram claims: each address gets a few a second, counted in a table of
// fixed size so that a flood from claimed addresses costs no memory.
class StartupAnswerLimit {
public:
    static constexpr uint32_t kSlots = 1024;
    static constexpr uint32_t kWindowMs = 1000;
    static constexpr uint32_t kAnswersPerWindow = 4;

    StartupAnswerLimit();
    ~StartupAnswerLimit();

    // True when the address may have one more answer now (and counts it).
    bool allow(const RtmfpSocketAddress* address, uint32_t now);

private:
    struct Slot {
        RtmfpSocketAddress address;
        uint32_t since = 0;
        uint32_t count = 0;
    };
    std::unique_ptr<Slot[]> m_slots;  // made on the first answer
};
