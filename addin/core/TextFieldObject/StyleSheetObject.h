#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptAtom.h"

class ActionInterpreter;
class ScriptObject;
class TextStyleSheet;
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
// The styles a field reads from a sheet: the TextFormat objects of its `_styles` member, taken
// again at each call (without running script), held by the sheet object for as long as it lives.
// A value that is not a style sheet gives a sheet without styles; null only for a non-object.
const TextStyleSheet* ReadStyleSheet(ScriptAtom sheet);
