// The natives of the builtin library that the core's classes implement.
#include "zvmbuiltinNatives.h"

#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/builtins/MathClass.h"

namespace zvmbuiltin {

int32_t Error_getErrorID(ZvmCore*, ScriptObject* self) {
    // The receiver of an Error getter is an Error instance: the VM checks it before the call.
    return reinterpret_cast<ErrorObject*>(self)->errorId();
}

// Math's statics: the receiver is the Math class object.
double Math_floor(ZvmCore*, ScriptObject*, double x) { return MathClass::floor(x); }
double Math_sqrt(ZvmCore*, ScriptObject*, double x) { return MathClass::sqrt(x); }
double Math_random(ZvmCore*, ScriptObject* self) { return reinterpret_cast<MathClass*>(self)->random(); }

}  // namespace zvmbuiltin
