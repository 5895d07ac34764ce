#pragma once

#include <cstdint>

class ActionInterpreter;
class ScriptObject;
struct NativeCallInfo;

// The natives of the legacy TextField.StyleSheet class (native class 113).
constexpr int32_t kStyleSheetClass = 113;
constexpr uint8_t kObjectStyleSheet = 23;
enum StyleSheetMethod : int32_t {
    kStyleSheetConstructor = 0,
    kStyleSheetUpdate = 100,
    kStyleSheetParseCSSInternal = 101,
    kStyleSheetParseCSSFontFamily = 102,
    kStyleSheetParseColor = 103,
};

void StyleSheetDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
// The natives of the prototype: update, parseCSSInternal, parseCSSFontFamily, parseColor.
void InstallStyleSheetMethods(ActionInterpreter* interp, ScriptObject* prototype);
