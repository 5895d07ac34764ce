// The natives of the builtin library that the core's classes implement.
#include "zvmbuiltinNatives.h"

#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/builtins/MathClass.h"
#include "vm/core/builtins/VectorObject.h"

namespace zvmbuiltin {

int32_t Error_getErrorID(ZvmCore*, ScriptObject* self) {
    // The receiver of an Error getter is an Error instance: the VM checks it before the call.
    return reinterpret_cast<ErrorObject*>(self)->errorId();
}

// Math's statics: the receiver is the Math class object.
double Math_floor(ZvmCore*, ScriptObject*, double x) { return MathClass::floor(x); }
double Math_sqrt(ZvmCore*, ScriptObject*, double x) { return MathClass::sqrt(x); }
double Math_random(ZvmCore*, ScriptObject* self) { return reinterpret_cast<MathClass*>(self)->random(); }

// The four vector classes' length getters: the receiver is a vector of the class.
namespace {
uint32_t vectorLength(ScriptObject* self) { return reinterpret_cast<VectorBaseObject*>(self)->getLength(); }
}  // namespace
uint32_t VectorObject_getLength(ZvmCore*, ScriptObject* self) { return vectorLength(self); }
uint32_t VectorInt_getLength(ZvmCore*, ScriptObject* self) { return vectorLength(self); }
uint32_t VectorUInt_getLength(ZvmCore*, ScriptObject* self) { return vectorLength(self); }
uint32_t VectorDouble_getLength(ZvmCore*, ScriptObject* self) { return vectorLength(self); }

}  // namespace zvmbuiltin
