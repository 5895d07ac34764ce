#include "rtmfp/SendDeadline.h"

SendDeadline::SendDeadline(const Limits* limits) {
    if (limits != nullptr) {
        m_initial = limits->initial;
        m_retransmit = limits->retransmit;
        m_hasLimits = true;
    }
}
