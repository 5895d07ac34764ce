#pragma once

#include <cstdint>

#include "core/sdoactions/ArraySorter.h"
#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Method ids of the Array class (native class 252).
constexpr int32_t kArrayConstructor = 0;
// What other natives read of an array at most (they stop the script past it).
constexpr int32_t kArrayMaxLength = 1 << 24;

// The Array class: 0 the constructor, then push, pop, concat, shift, unshift, slice, join, splice,
// toString, sort, reverse and sortOn (1 to 12). The methods work on any object receiver: they
// take whatever `length` and index-named variables it has.
void ArrayDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
// The slice rule of a range bound, which the String natives share: a negative bound counts from
// the end; every bound ends up within [0, length].
uint32_t ClampBound(int32_t v, uint32_t length);
void InstallArrayMethods(ActionInterpreter* interp, ScriptObject* prototype);
