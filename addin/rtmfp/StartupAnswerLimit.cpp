#include "rtmfp/StartupAnswerLimit.h"

StartupAnswerLimit::StartupAnswerLimit() = default;

StartupAnswerLimit::~StartupAnswerLimit() = default;

bool StartupAnswerLimit::allow(const RtmfpSocketAddress* address, uint32_t now) {
    if (!m_slots) m_slots = std::make_unique<Slot[]>(kSlots);
    Slot& slot = m_slots[address->hash() % kSlots];
    const bool live = slot.count > 0 && now - slot.since < kWindowMs;
    if (!live || !slot.address.equals(address)) {
        // Another address still counting in this slot keeps it: the new one waits for its window
        // to end, as a flood of claimed addresses cannot push a counted one out.
        if (live) return false;
        slot.address.assign(address);
        slot.since = now;
        slot.count = 0;
    }
    if (slot.count >= kAnswersPerWindow) return false;
    ++slot.count;
    return true;
}
