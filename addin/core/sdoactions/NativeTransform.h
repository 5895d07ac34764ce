#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Native class 1106: the Transform class, the matrix, colour transform and bounds of one clip's
// display object. Method ids: 0 the constructor Transform(clip); getters 101 matrix, 103
// concatenatedMatrix, 105 colorTransform, 107 concatenatedColorTransform, 109 pixelBounds, each
// setter the getter's id + 1 (only matrix and colorTransform can be set).
constexpr uint32_t kNativeTransformClass = 1106;
// The object type of Transform objects.
constexpr uint8_t kObjectTransform = 38;

void TransformDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
// The native destructor of Transform objects: nothing, the clip reference goes with the object.
void TransformDestroyProc(ScriptObject* object, ScriptNativeData* data);
// A new Transform of the clip through the library's class (undefined when there is none).
ScriptAtom NewTransformOf(ActionInterpreter* in, ScriptAtom clip);
// The display object of the clip a Transform object stands for; null for anything else.
class SObject;
SObject* TransformClipObject(ActionInterpreter* in, ScriptAtom transform);
