#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Native classes 1999 (Accessibility: isActive 0, sendEvent 1, updateProperties 2) and 13
// (System.IME: getEnabled 0, setEnabled 1, getConversionMode 2, setConversionMode 3,
// setCompositionString 4, doConversion 5). No screen reader is reported; the input method is the
// player's view's.
constexpr uint32_t kNativeAccessibilityClass = 1999;
constexpr uint32_t kNativeImeClass = 13;
void AccessibilityDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void ImeDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
