#include "mediasdk/streaming/PassCycle.h"

#include "mediasdk/streaming/MediaResult.h"

namespace mediasdk {

int32_t PassCycle::settleFlush(int32_t result) {
    if (m_flush == kFlushKeep) result = kSuccess;
    if (m_flush == kFlushAbort) result = kOperationAborted;
    m_flush = kNoFlush;
    return result;
}

void PassCycle::reset() {
    clearSteps();
    m_error = 0;
    clearLanding();
    m_switchReason = kSwitchNone;
    m_bitrateCheck = true;
}

}  // namespace mediasdk
