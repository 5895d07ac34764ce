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

// Native class 2107, the system object's settings: 0 showSettings(panel), 1/2 the root movie's
// exactSettings, 5 the core globals' flags the panel movies set ("skippedRightMouseDown",
// "setAppShareFocused" with a value), 99 the help page (panel name, language) in a new window.
constexpr uint32_t kNativeSystemSettingsClass = 2107;
void SystemSettingsDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
