#pragma once
// The method frame of a native called through its framed thunk, which a core uses while a
// sampler is attached: the native is a method boundary like a script method (a raised sample
// flag is served as it is entered and before it returns) and is on the call stack the sampler
// walks, also when no script frame lies below it (a native the host calls). A script error that
// leaves the native unwinds the frame chain at the catching frame, as for script methods.

#include <cstdint>

#include "vm/core/MethodBinding.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/ZvmCore.h"

inline void enterNativeFrame(MethodBinding* binding, MethodFrame& frame) {
    ZvmCore* core = binding->core();
    if (core->hookCallFlag() != 0) core->sampleCheck();
    frame.next = core->currentMethodFrame();
    frame.envOrContext = reinterpret_cast<uintptr_t>(binding);
    frame.dxns = nullptr;
    core->setCurrentMethodFrame(&frame);
}

inline void leaveNativeFrame(ZvmCore* core, MethodFrame& frame) {
    if (core->hookCallFlag() != 0) core->sampleCheck();
    core->setCurrentMethodFrame(frame.next);
}
