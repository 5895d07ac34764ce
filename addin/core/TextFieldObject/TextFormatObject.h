#pragma once

#include <cstdint>

#include "core/edittext/TextFormatRecord.h"
#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;
struct NativeCallInfo;

// The legacy TextFormat class (native class 110): objects of type 18 whose native data is a
// text format record. Property k (from 1) has the getter id 2k - 1 and the setter id 2k.
constexpr int32_t kTextFormatClass = 110;
constexpr uint8_t kObjectTextFormat = 18;
constexpr int32_t kTextFormatConstructor = 0;
constexpr int32_t kTextFormatGetTextExtent = 43;

class TextFormatData : public ScriptNativeData {
public:
    TextFormatRecord record;
};

void TextFormatDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
// Makes an object a text format: its type, its record and the native properties of its prototype
// (installed once; the list ends with kerning and letterSpacing from content version 8).
TextFormatRecord* AttachTextFormat(ActionInterpreter* interp, ScriptObject* object);
TextFormatRecord* GetTextFormatRecord(ScriptAtom atom);
