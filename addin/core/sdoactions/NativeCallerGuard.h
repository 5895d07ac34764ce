#pragma once

#include "core/sdoactions/ActionInterpreter.h"
#include "core/splay/ScriptThread.h"

// Holds a reference on the calling timeline's handle while a native converts its arguments (a
// conversion may run script that removes that timeline). Died() tells whether it went meanwhile;
// a native then does nothing.
class NativeCallerGuard {
public:
    explicit NativeCallerGuard(ActionInterpreter* in) {
        if (ScriptThread* caller = in->CallingTimeline()) m_handle = caller->GetHandle();  // takes a reference
    }
    ~NativeCallerGuard() {
        if (m_handle != nullptr) m_handle->Release();
    }
    NativeCallerGuard(const NativeCallerGuard&) = delete;
    NativeCallerGuard& operator=(const NativeCallerGuard&) = delete;

    bool Died() const { return m_handle != nullptr && m_handle->thread == nullptr; }

private:
    ScriptThreadHandle* m_handle = nullptr;
};
