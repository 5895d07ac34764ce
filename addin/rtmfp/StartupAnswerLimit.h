#pragma once

#include <cstdint>
#include <memory>

#include "rtmfp/RtmfpSocketAddress.h"

// Answers to startup packets nobody has proven the source of (RHello, Cookie Change) go to
// whatever address the datagram claims: an address is sent at most three times the bytes it sent.
// A datagram that brings enough pays for its own answers and needs no state (an initiator pads its
// IHello for that); one that does not is credited in a table of fixed size until its sender has sent
// enough, so that a flood from claimed addresses costs no memory. A slot whose holder has had its
// answer, or whose window ended, goes to the next address that needs one: made-up addresses that
// never answer cannot keep a real one out for longer than a window, and never out of the answers
// its own datagrams pay for.
class StartupAnswerLimit {
public:
    static constexpr uint32_t kSlots = 1024;
    // Long enough to add up an initiator's IHello rounds (1.5 s apart, growing).
    static constexpr uint32_t kWindowMs = 16000;
    static constexpr uint32_t kAnswerFactor = 3;

    StartupAnswerLimit();
    ~StartupAnswerLimit();

    // A startup datagram of `bytes` came from `source`: its credit, until endDatagram.
    void received(const RtmfpSocketAddress* source, uint32_t bytes, uint32_t now);
    void endDatagram();
    // True when `bytes` more may go to the address now (and counts them).
    bool allow(const RtmfpSocketAddress* address, uint32_t bytes, uint32_t now);

private:
    struct Slot {
        RtmfpSocketAddress address;
        uint32_t since = 0;
        uint64_t in = 0;   // bytes received in the window
        uint64_t out = 0;  // bytes of answers sent in the window
    };
    Slot* held(const RtmfpSocketAddress* address, uint32_t now) const;
    std::unique_ptr<Slot[]> m_slots;  // made on the first datagram
    // The datagram being read, when no slot holds its source: what its own bytes allow.
    RtmfpSocketAddress m_unheld;
    bool m_hasUnheld = false;
    uint64_t m_unheldCredit = 0;
};
