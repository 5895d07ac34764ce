#pragma once

#include "rtmfp/RtmfpObject.h"

// The delivery limits of one written message, shared by its fragments: how long it may wait
// before its first transmission and how long after it it may still be sent. -2 is no limit.
class SendDeadline : public RtmfpObject {
public:
    static constexpr int32_t kNoLimit = -2;
    struct Limits {
        int32_t initial;
        int32_t retransmit;
    };

    // Without limits the message never expires.
    explicit SendDeadline(const Limits* limits);

    bool hasLimits() const { return m_hasLimits; }
    bool isAbandoned() const { return m_abandoned; }
    void abandon() { m_abandoned = true; }
    int32_t initialLimit() const { return m_initial; }
    int32_t retransmitLimit() const { return m_retransmit; }

private:
    int32_t m_initial = kNoLimit;
    int32_t m_retransmit = kNoLimit;
    bool m_hasLimits = false;
    bool m_abandoned = false;
};
