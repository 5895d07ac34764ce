#include "core/Bitmap3D/Context3DResource.h"

#include "core/Bitmap3D/Context3D.h"
#include "platform/PlayerTrace.h"

Context3DResource::Context3DResource(Context3D* owner) : m_owner(owner), m_uid(owner ? owner->NextUID() : 0) {}

Context3DResource::~Context3DResource() {
    if (m_owner) m_owner->UnregisterResource(this);
}

void Context3DResource::DetachFromContext() {
    ZORVEL_ASSERT(m_owner);
    m_owner = nullptr;
}

void Context3DResource::Release() {
    if (--m_refCount == 0) delete this;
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
    if (m_width <= 0 || m_height <= 0 || !IsValid()) return false;
    uint32_t limit = m_owner ? m_owner->GetMaxTextureSize() : 0;
    return uint32_t(m_width) <= limit && uint32_t(m_height) <= limit;
}
