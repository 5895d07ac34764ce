#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sobject/ColorTransformRecord.h"

class ActionInterpreter;

// Geometry results of the natives, made by the library's classes found by their script path from
// the calling timeline, so that a movie that redefines one of them receives its own class's
// objects. Undefined when the path names no constructor.
ScriptAtom NewScriptRectangle(ActionInterpreter* in, int32_t x, int32_t y, int32_t width, int32_t height);
// a to d, and the translation in pixels.
ScriptAtom NewScriptMatrix(ActionInterpreter* in, const GeomMatrix& matrix);
// The four multipliers (red, green, blue, alpha) as fractions, then the four offsets.
ScriptAtom NewScriptColorTransform(ActionInterpreter* in, const ColorTransformRecord& record);
// Members a, b, c, d, tx and ty of an object, all numbers (the translation in pixels, stored as
// truncated twips); false when one is missing or not a number.
bool ReadMatrix(ActionInterpreter* in, ScriptAtom value, bool floatRules, GeomMatrix* out);
// The same members as numbers: a to d, and the translation in twips.
struct MatrixNumbers {
    double a = 1, b = 0, c = 0, d = 1;
    int32_t tx = 0, ty = 0;
};
bool ReadMatrixNumbers(ActionInterpreter* in, ScriptAtom value, MatrixNumbers* out);
