#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// One field of a sort by named fields.
struct SortField {
    const ScriptString* name = nullptr;
    int32_t options = 0;
};

// What one sort works on: a snapshot of the elements and the indices 0 to count - 1, so that the
// comparisons permute indices and the array is written only with the result.
struct ArraySorter {
    ArraySorter(ActionInterpreter* player, ScriptObject* array, ScriptObject* source, bool byField,
                std::vector<SortField> fields, ScriptAtom compare, int32_t options);

    ActionInterpreter* player;
    ScriptObject* array;
    ScriptAtom compare;
    int32_t options;
    bool byField;
    std::vector<SortField> fields;
    std::vector<ScriptAtom> atoms;  // empty for an empty array
    std::vector<int32_t> indices;
    int32_t count = 0;
};

void ArrayDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
void InstallArrayMethods(ActionInterpreter* interp, ScriptObject* prototype);
// False when the array would grow past its limit.
bool ArraySetElement(ActionInterpreter* interp, ScriptObject* array, int32_t index, ScriptAtom value);
bool ArraySetLength(ActionInterpreter* interp, ScriptObject* array, int32_t length);
// Content of version 6 and older: a name that reads as a decimal integer at or above the length
// (" 7", "+7", "05") makes the length reach past it, though the name stays a variable of its own.
// False when the array would grow past its limit.
bool ArrayReachNumberName(ActionInterpreter* interp, ScriptObject* array, const std::string& name);
