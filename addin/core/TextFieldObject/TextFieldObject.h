#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;
class RichEdit;
class SObject;
struct NativeCallInfo;

// The legacy TextField class (native class 104): objects of type 2 that stand for a named text
// field of a clip. Property k (from 1) of the field's list has the getter id 2k - 1 and the setter
// id 2k; the object finds its field again on every call (by its clip and name), so it never
// outlives the field it reads.
constexpr int32_t kTextFieldClass = 104;
constexpr int32_t kTextFieldConstructor = 0;

enum TextFieldProperty : int32_t {
    kTextFieldScroll = 1,
    kTextFieldMaxScroll = 2,
    kTextFieldText = 8,
    kTextFieldHtmlText = 10,
    kTextFieldVariable = 11,
    kTextFieldHScroll = 12,
    kTextFieldMaxHScroll = 13,
    kTextFieldLength = 23,
    kTextFieldBottomScroll = 24,
};

// Methods.
constexpr int32_t kTextFieldReplaceSel = 100;
constexpr int32_t kTextFieldGetTextFormat = 101;
constexpr int32_t kTextFieldSetTextFormat = 102;
constexpr int32_t kTextFieldRemoveTextField = 103;
constexpr int32_t kTextFieldGetNewTextFormat = 104;
constexpr int32_t kTextFieldSetNewTextFormat = 105;
constexpr int32_t kTextFieldGetDepth = 106;
constexpr int32_t kTextFieldReplaceText = 107;
// MovieClip.prototype.createTextField and the static TextField.getFontList.
constexpr int32_t kTextFieldCreateTextField = 200;
constexpr int32_t kTextFieldGetFontList = 201;
// Accessors of the field's glyph settings and filters: get id, then set id.
enum TextFieldAccessor : int32_t {
    kTextFieldGetGridFitType = 300,
    kTextFieldSetGridFitType = 301,
    kTextFieldGetAntiAliasType = 302,
    kTextFieldSetAntiAliasType = 303,
    kTextFieldGetThickness = 304,
    kTextFieldSetThickness = 305,
    kTextFieldGetSharpness = 306,
    kTextFieldSetSharpness = 307,
    kTextFieldGetFilters = 308,
    kTextFieldSetFilters = 309,
};
// Script-made fields stand this far above the depth script gives them.
constexpr int32_t kTextFieldDepthOffset = 0x4000;

void TextFieldDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
// Makes the clips' named text fields their members (ActionInterpreter::s_hooks.childMember): each field
// answers with its TextField object, made on first use.
void InstallTextFieldMembers();
// Registers the text classes' procedures (TextField, TextFormat, TextRenderer, StyleSheet) with the
// engine's native table; whoever makes the player calls it once (again: no change).
void InstallTextClasses();
// The field a TextField object stands for now, or null; with object, its display object.
RichEdit* GetTextField(ActionInterpreter* interp, ScriptAtom atom, SObject** object = nullptr);
// Every field on the player's display list whose TextField object holds the style sheet reads
// its text again with the sheet's styles (the sheet's update).
void RefreshStyleSheetFields(ActionInterpreter* interp, ScriptObject* sheet);
