#include "mediasdk/sdk/KSDKEvent.h"

#include "mediasdk/sdk/KSDK.h"

namespace mediasdk {

KSDKEvent::KSDKEvent(int32_t type, KSDKEventTargetInterface* target) : m_type(type), m_target(target) {
    if (m_target) m_target->addRef();
    if (KSDK* root = KSDK::existingInstance()) m_postedTime = root->currentTime();
}

KSDKEvent::~KSDKEvent() {
    if (m_target) m_target->release();
}

}  // namespace mediasdk
