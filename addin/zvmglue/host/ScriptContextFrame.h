#pragma once
// The content's code context on the method-frame chain for the length of a host call into script.

#include <cstdint>

#include "vm/core/MethodFrame.h"
#include "vm/core/ZvmCore.h"

struct ScriptContextFrame {
    ScriptContextFrame(ZvmCore* core, ExecContext* context) : m_core(core) {
        m_frame.envOrContext = reinterpret_cast<uintptr_t>(context) | MethodFrame::kExplicitContext;
        m_frame.next = core->currentMethodFrame();
        core->setCurrentMethodFrame(&m_frame);
    }
    void Leave() { m_core->setCurrentMethodFrame(m_frame.next); }
    ZvmCore* m_core;
    MethodFrame m_frame;
};
