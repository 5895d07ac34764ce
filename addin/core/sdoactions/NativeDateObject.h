#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Native class 103: the Date class over the core's Date natives (core/LegacyDateDispatch.h), which
// give its method ids: local members from 0, their UTC twins from 128, the constructor 256 and
// Date.UTC 257. A Date is an object of type 8 whose value is its time (a number, NaN when invalid).
constexpr uint32_t kNativeDateClass = 103;
constexpr uint8_t kObjectDate = 8;
void DateDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

// A new Date of the time, with the prototype of the global Date (a stored or sent date read back).
ScriptObject* NewDateObject(ActionInterpreter* in, double time);

// Whether a value is a Date object: the add action turns one into its text, not its number.
inline bool IsDateObject(ScriptAtom a) { return a.IsObject() && a.GetObject()->m_type == kObjectDate; }
