#include "vm/core/AbcPool.h"

#include "vm/core/ZvmCore.h"

AbcPool::AbcPool(ZvmCore* core, bool builtin, int32_t apiVersion) {
    m_builtin = builtin;
    m_dying = false;
    m_apiVersion = apiVersion;
    m_bindingCaches = nullptr;
    core->addLivePool(this);
}
