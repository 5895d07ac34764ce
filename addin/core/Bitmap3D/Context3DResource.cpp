#include "core/Bitmap3D/Context3DResource.h"

#include "core/Bitmap3D/Context3D.h"
#include "platform/PlayerTrace.h"

Context3DResource::Context3DResource(Context3D* owner)
    : TrackedObject(nullptr), m_owner(owner), m_uid(owner ? owner->NextUID() : 0) {}

Context3DResource::~Context3DResource() {
    if (m_owner) m_owner->UnregisterResource(this);
}

void Context3DResource::Apply() {
    PlayerTrace("res %p (type %i) still with stage...\n", static_cast<void*>(this), GetType());
    Unlink();
    DetachFromContext();
}

void Context3DResource::DetachFromContext() {
    ZORVEL_ASSERT(m_owner);
    m_owner = nullptr;
}

void Context3DResource::Release() {
    if (--m_refCount == 0) OnLastRelease();
}

void Context3DResource::OnLastRelease() {
    if (!m_owner) {
        delete this;
        return;
    }
    if (m_refCount > 0) ZORVEL_ASSERT_FAILED();
    int32_t holds;
    {
        TMutexLocker lock(&m_owner->StageHoldLock());
        holds = m_stageHolds;
    }
    if (holds != 0)
        m_owner->QueueDelayedDeletion(this);
    else
        delete this;
}

void Context3DResource::AddStageHold() {
    if (!m_owner) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    TMutexLocker lock(&m_owner->StageHoldLock());
    ++m_stageHolds;
}

void Context3DResource::ReleaseStageHold() {
    if (!m_owner) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    TMutexLocker lock(&m_owner->StageHoldLock());
    if (m_stageHolds <= 0) ZORVEL_ASSERT_FAILED();
    --m_stageHolds;
}

bool Context3DResource::TryDelete(bool forced) {
    int32_t holds = 0;
    if (m_owner) {
        TMutexLocker lock(&m_owner->StageHoldLock());
        holds = m_stageHolds;
    }
    if (!forced && holds != 0) return false;
    delete this;
    return true;
}

void Context3DResource::SyncForWrite() {
    if (m_refCount < 0) ZORVEL_ASSERT_FAILED();
    if (m_owner) m_owner->SyncResource(*this);
}

void Context3DResource::RenewUID() {
    if (!m_owner) {
        ZORVEL_ASSERT_FAILED();
        m_uid = 0;
        return;
    }
    m_uid = m_owner->NextUID();
}

bool Context3DTextureBase::CheckLimits() const {
    // The format is checked directly: a back-end's IsValid asks for device storage that does not exist yet.
    if (m_width <= 0 || m_height <= 0 || m_format < 1 || m_format > 15) return false;
    uint32_t limit = m_owner ? m_owner->GetMaxTextureSize() : 0;
    return uint32_t(m_width) <= limit && uint32_t(m_height) <= limit;
}
