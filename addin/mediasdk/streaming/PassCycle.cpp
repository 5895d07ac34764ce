#include "mediasdk/streaming/PassCycle.h"

#include "mediasdk/streaming/MediaResult.h"

namespace mediasdk {

int32_t PassCycle::settleFlush(int32_t result) {
    if (m_flushRequested == kFlushKeep) result = kSuccess;
    if (m_flushRequested == kFlushAbort) result = kOperationAborted;
    m_flushRequested = kNoFlush;
    return result;
}

void PassCycle::reset() {
    clearSteps();
    m_stateError = 0;
    clearLanding();
    m_switchReason = kSwitchNone;
    m_abrCheckPending = true;
}

}  // namespace mediasdk
