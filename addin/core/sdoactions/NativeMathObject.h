#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Native class 200: Math's members abs, min, max, sin, cos, atan2, tan, exp, log, sqrt, round,
// random, floor, ceil, atan, asin, acos, pow (ids 0 to 17) and the global isNaN (18) and
// isFinite (19).
constexpr uint32_t kNativeMathClass = 200;
void MathDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
