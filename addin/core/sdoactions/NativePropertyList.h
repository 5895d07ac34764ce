#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Defines a class's native properties on the object's prototype, once: names is a list of
// NUL-ended names ended by an empty one; property k reads through proc's method firstId + 2k and
// is written through firstId + 2k + 1. False when the object has no prototype or the prototype
// has a list already (so a document's prototype takes the document list and its node properties
// come from XMLNode's prototype further up).
bool AddNativePropertyList(ActionInterpreter* interp, ScriptObject* object, const char* names, NativeProc proc,
                           int32_t firstId);
