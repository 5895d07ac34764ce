#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"
#include "core/sobject/ColorTransformRecord.h"

class ActionInterpreter;

// Native class 1105: the ColorTransform class, a record of eight numbers. Method ids: 0 the
// constructor, 1 concat; getters 101 alphaMultiplier, 103 redMultiplier, 105 greenMultiplier,
// 107 blueMultiplier, 109 alphaOffset, 111 redOffset, 113 greenOffset, 115 blueOffset, 117 rgb,
// each setter the getter's id + 1.
constexpr uint32_t kNativeColorTransformClass = 1105;
// The object type of ColorTransform objects.
constexpr uint8_t kObjectColorTransform = 37;

// The record, in its storage order. Values are kept as given: clamping and rounding happen where
// a display object or bitmap uses them.
struct ColorTransformValues {
    enum Position : int32_t {
        kRedMultiplier = 0,
        kRedOffset,
        kGreenMultiplier,
        kGreenOffset,
        kBlueMultiplier,
        kBlueOffset,
        kAlphaMultiplier,
        kAlphaOffset,
        kCount
    };
    double values[kCount] = {1, 0, 1, 0, 1, 0, 1, 0};
};

void ColorTransformDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
// The native destructor of ColorTransform objects: frees the record when there is one, and
// leaves the object without it.
void ColorTransformDestroyProc(ScriptObject* object, ScriptNativeData* data);

// The values of a ColorTransform object; false for any other value.
bool ReadColorTransform(ScriptAtom value, ColorTransformValues* out);
// The display object's fixed-point form: multipliers times 256 and offsets, truncated to 16 bits,
// with the kind their values call for.
ColorTransformRecord ToColorTransformRecord(const ColorTransformValues& values);
// Truncated toward zero into 32 bits (NaN and infinities 0, wrapping beyond).
int32_t TruncToInt32(double value);
