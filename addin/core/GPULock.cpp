#include "core/GPULock.h"

void GPULock::Lock(int32_t kind) {
    m_mutex.Take();
    m_isLocked = true;
    Record(kind, nullptr);
}

void GPULock::Unlock() {
    m_isLocked = false;
    m_mutex.GiveBack();
}
