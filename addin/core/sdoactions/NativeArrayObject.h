#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Method ids of the Array class (native class 252).
constexpr int32_t kArrayConstructor = 0;
// Sort flags.
constexpr int32_t kSortCaseInsensitive = 1;
constexpr int32_t kSortDescending = 2;
constexpr int32_t kSortUnique = 4;
constexpr int32_t kSortReturnIndexedArray = 8;
constexpr int32_t kSortNumeric = 16;
// Arrays longer than this are refused (the script stops) instead of exhausting memory.
constexpr int32_t kArrayMaxLength = 1 << 24;

void ArrayDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
void InstallArrayMethods(ActionInterpreter* interp, ScriptObject* prototype);
// False when the array would grow past its limit.
bool ArraySetElement(ActionInterpreter* interp, ScriptObject* array, int32_t index, ScriptAtom value);
bool ArraySetLength(ActionInterpreter* interp, ScriptObject* array, int32_t length);
