#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Native class 100: the global text functions escape (0), unescape (1), parseInt (2), parseFloat
// (3), trace (4, which writes nothing) and the XML escape of a text (5).
constexpr uint32_t kNativeGlobalFunctionsClass = 100;
// Native class 3: the conversions String (0), Number (1), Boolean (2) and Object (3) of exactly
// one value, and a number's toString with a radix (4).
constexpr uint32_t kNativeConversionClass = 3;
// Native class 102: upper-case (0) and lower-case (1) of the this string, ASCII letters only.
constexpr uint32_t kNativeCaseClass = 102;
// Native class 9: updateAfterEvent (any id).
constexpr uint32_t kNativeUpdateClass = 9;
// Native class 2: whether the running actions are the library's (any id).
constexpr uint32_t kNativeContextClass = 2;

// System.useCodepage of the running content: text of content from version 6 is then in the
// system code page where it meets the outside.
bool LegacyUsesCodepage(ActionInterpreter* in);

void GlobalFunctionsDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void ConversionDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void CaseDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void UpdateAfterEventDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void ActionContextDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
