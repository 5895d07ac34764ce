#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Native class 666: the accessors of the Stage object. Getters have odd ids, their setters the
// next even one: scaleMode 1, align 3, width 5, height 7, showMenu 9, displayState 11, and from
// 100 fullScreenSourceRect, fullScreenHeight, fullScreenWidth, wmodeGPU.
constexpr uint32_t kNativeStageClass = 666;
void StageDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
