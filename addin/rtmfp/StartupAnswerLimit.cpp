#include "rtmfp/StartupAnswerLimit.h"

StartupAnswerLimit::StartupAnswerLimit() = default;

StartupAnswerLimit::~StartupAnswerLimit() = default;

StartupAnswerLimit::Slot* StartupAnswerLimit::held(const RtmfpSocketAddress* address, uint32_t now) const {
    if (!m_slots) return nullptr;
    Slot& slot = m_slots[address->hash() % kSlots];
    const bool live = slot.in > 0 && now - slot.since < kWindowMs;
    return live && slot.address.equals(address) ? &slot : nullptr;
}

void StartupAnswerLimit::received(const RtmfpSocketAddress* source, uint32_t bytes, uint32_t now) {
    endDatagram();
    if (!m_slots) m_slots = std::make_unique<Slot[]>(kSlots);
    if (Slot* own = held(source, now)) {
        own->in += bytes;
        return;
    }
    Slot& slot = m_slots[source->hash() % kSlots];
    const bool live = slot.in > 0 && now - slot.since < kWindowMs;
    // A holder still short of its answer keeps the slot for its window; this datagram pays for
    // what it can itself.
    if (live && slot.out == 0) {
        m_unheld.assign(source);
        m_hasUnheld = true;
        m_unheldCredit = uint64_t{kAnswerFactor} * bytes;
        return;
    }
    slot.address.assign(source);
    slot.since = now;
    slot.in = bytes;
    slot.out = 0;
}

void StartupAnswerLimit::endDatagram() {
    m_hasUnheld = false;
    m_unheldCredit = 0;
}

bool StartupAnswerLimit::allow(const RtmfpSocketAddress* address, uint32_t bytes, uint32_t now) {
    if (Slot* slot = held(address, now)) {
        if (slot->out + bytes > kAnswerFactor * slot->in) return false;
        slot->out += bytes;
        return true;
    }
    if (!m_hasUnheld || !m_unheld.equals(address) || bytes > m_unheldCredit) return false;
    m_unheldCredit -= bytes;
    return true;
}
