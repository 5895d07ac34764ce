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
// The natives walk no array longer than this: they stop the script instead.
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
