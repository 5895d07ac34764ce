// The natives of the builtin library that the core's classes implement.
#include "zvmbuiltinNatives.h"

#include "vm/core/builtins/ErrorClass.h"

namespace zvmbuiltin {

int32_t Error_getErrorID(ZvmCore*, ScriptObject* self) {
    // The receiver of an Error getter is an Error instance: the VM checks it before the call.
    return reinterpret_cast<ErrorObject*>(self)->errorId();
}

}  // namespace zvmbuiltin
