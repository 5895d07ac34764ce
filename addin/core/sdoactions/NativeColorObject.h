#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Native class 700: the members of Color.prototype, which work on the colour transform of the
// clip the object's "target" names: setRGB (0), setTransform (1), getRGB (2), getTransform (3).
constexpr uint32_t kNativeColorClass = 700;
void ColorDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
