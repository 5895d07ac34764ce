#pragma once
// Errors that the VM's own natives throw by builtin class and id. The class object of an index
// comes from an installed resolver (tests that read errors as codes), else from the toplevel's
// class table; with neither the class is null and throwErrorV makes the error from the message
// alone.

#include <cstdint>

#include "vm/core/Atom.h"

class ErrorClass;
class Toplevel;
class ZvmCore;

enum BuiltinErrorClass : int32_t {
    kErrorClassIndex = 17,
    kRangeErrorClassIndex = 20,
    kArgumentErrorClassIndex = 28,
    kIllegalOperationErrorClassIndex = 31,
    kEOFErrorClassIndex = 32,
};

// Error #1001: a method the running build cannot run (a native no C++ code implements yet).
constexpr int32_t kNotImplementedErrorId = 1001;

using ErrorClassResolver = ErrorClass* (*)(ZvmCore* core, Toplevel* toplevel, int32_t classIndex);
void setErrorClassResolver(ErrorClassResolver resolver);

ErrorClass* builtinErrorClass(ZvmCore* core, Toplevel* toplevel, int32_t classIndex);
// The error object, made and not thrown.
Atom newBuiltinError(ZvmCore* core, Toplevel* toplevel, int32_t classIndex, int32_t errorId);
[[noreturn]] void throwBuiltinError(ZvmCore* core, Toplevel* toplevel, int32_t classIndex, int32_t errorId);
